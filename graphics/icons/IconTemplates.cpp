/*
 * Builds the table of SVG icon templates and fills their placeholders. The macros and the row
 * array hold only the drawings; on first use GetTable wraps each drawing in an svg element with
 * printf-style placeholders for size and colour, notes in which order they stand, and sorts an
 * index by code. FindIconTemplate searches that index and IconTemplates hands out the whole table,
 * both reading data that no longer changes once built. FillIconTemplate stands apart: it takes a
 * template text and a list of values, and turns down what it cannot write in the plain forms,
 * leaving the caller to format it another way.
 */
#include "graphics/icons/IconTemplates.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/support/FourCC.h"

// The artwork. Every drawing sits in a 24 × 24 box (the list and arrow
// controls in its middle 16 × 16), is drawn in currentColor so that one colour
// placeholder paints fills and strokes alike, and keeps 2-unit strokes so that
// it stays legible at 16 pixels.
namespace {

// Wrapper for drawings made of strokes. The svg element around every row fills with currentColor,
// so fill='none' is needed here: without it closed shapes such as CIRCLE would come out solid, and
// straight lines, having no area, would not show without the stroke. The argument is pasted
// between string literals, so it must itself be literals or macros of them.
#define LINE(x)                                                                   \
  "<g fill='none' stroke='currentColor' stroke-width='2' stroke-linecap='round' " \
  "stroke-linejoin='round'>" x "</g>"
#define THIN(x)                                                                     \
  "<g fill='none' stroke='currentColor' stroke-width='1.6' stroke-linecap='round' " \
  "stroke-linejoin='round'>" x "</g>"
// A filled shape with a drawing cut out of it.
#define CUT(shape, cut)                                                   \
  "<mask id='m'><rect x='0' y='0' width='24' height='24' fill='#fff'/>"   \
  "<g fill='#000' stroke='#000' stroke-width='2' stroke-linecap='round' " \
  "stroke-linejoin='round'>" cut "</g></mask><g mask='url(#m)'>" shape "</g>"

// Carries no fill or stroke of its own and takes both from what stands around it. Inside LINE the
// 2-unit stroke reaches 1 unit beyond the radius, so the ring's outer edge lies at 9 + 1 = 10, the
// radius of DISC.
#define CIRCLE "<circle cx='12' cy='12' r='9'/>"
#define DISC "<circle cx='12' cy='12' r='10'/>"
#define PLUS_SIGN "<path d='M12 7v10M7 12h10'/>"
#define CROSS "<path d='M6 6l12 12M18 6L6 18'/>"
// Used without a wrapper, so it takes the fill of the svg element. It ends at x = 12, which leaves
// the right half of the box for the waves, the cross or the exclamation mark that rows add.
#define SPEAKER "<path d='M3 9h4l5-4v14l-5-4H3z'/>"
// Path data alone, without the element, so that a row can put it into a path that is filled,
// stroked or used as the shape of a CUT. The outline spans x 2 to 22 and y 5 to 20. The literal is
// split between two numbers, and the space before the closing quote keeps them apart: without it
// 1.5 and 1.5 would run together as 1.51.5 and be read as other radii.
#define FOLDER_PATH                                                                             \
  "M2 6.5A1.5 1.5 0 0 1 3.5 5H9l2 2h9.5A1.5 1.5 0 0 1 22 8.5v10a1.5 1.5 0 0 1-1.5 1.5h-17A1.5 " \
  "1.5 0 0 1 2 18.5z"
// Path data alone, as with FOLDER_PATH. The sheet spans x 4 to 19 and y 2 to 22, with its top
// right corner cut from (14, 2) to (19, 7). Rows that show a fold draw 'M14 2v5h5', which starts
// and ends on exactly those two points, so the corner and the fold must move together.
#define FILE_PATH "M6 2h8l5 5v13a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z"
#define MAGNIFIER "<circle cx='10' cy='10' r='6'/><path d='M14.5 14.5L20 20'/>"
#define DRIVE_BOX "<rect x='3' y='6' width='18' height='12' rx='2'/>"
#define PLAY_TRIANGLE "<path d='M8 5v14l11-7z'/>"
#define LOCK_BODY "<rect x='5' y='11' width='14' height='10' rx='2'/>"

// Digits drawn as strokes inside x 9..15, y 7..17.
#define D0 "<path d='M12 7c-2 0-3 2.2-3 5s1 5 3 5 3-2.2 3-5-1-5-3-5z'/>"
#define D1 "<path d='M10 9l2.2-2v10'/>"
#define D2 "<path d='M9.2 9.2A2.9 2.6 0 0 1 15 9.6c0 2.4-5.8 4.6-5.8 7.4H15'/>"
#define D3 "<path d='M9.2 7H15l-3.2 3.8c2 0 3.3 1.1 3.3 3S13.7 17 12 17c-1.3 0-2.3-.5-3-1.4'/>"
#define D4 "<path d='M13.6 17V7L8.6 14h6.8'/>"
// The space that ends the first literal belongs to the path: it parts the numbers -1.2 and 0.
// Without it they would read as -1.20, and the rest of the curve would shift by one number.
#define D5                                                                                    \
  "<path d='M14.6 7H10l-.6 4.3c.7-.5 1.5-.7 2.4-.7 2 0 3.4 1.3 3.4 3.2S13.8 17 11.8 17c-1.2 " \
  "0-2.2-.4-2.9-1.2'/>"
#define D6                                                                                 \
  "<path d='M14.4 7.6C13.8 7.2 13 7 12.3 7 10.2 7 9 9.3 9 12.5c0 2.7 1.2 4.5 3 4.5s3-1.4 " \
  "3-3.2-1.2-3.2-3-3.2-3 1.3-3 2.6'/>"
#define D7 "<path d='M9 7h6l-4 10'/>"
// Two closed loops that touch at (12, 11.8). After z the pen is back at that point, and 'm0 0'
// starts the second loop there; the upper loop spans y 7 to 11.8 and the lower one 11.8 to 17.
#define D8                                                                                      \
  "<path d='M12 11.8c-1.5 0-2.6-1-2.6-2.4S10.5 7 12 7s2.6 1 2.6 2.4-1.1 2.4-2.6 2.4zm0 0c-1.7 " \
  "0-3 1.2-3 2.6S10.3 17 12 17s3-1.2 3-2.6-1.3-2.6-3-2.6z'/>"
#define D9                                                                                         \
  "<path d='M9.6 16.4c.6.4 1.4.6 2.1.6 2.1 0 3.3-2.3 3.3-5.5C15 8.8 13.8 7 12 7s-3 1.4-3 3.2 1.2 " \
  "3.2 3 3.2 3-1.3 3-2.6'/>"

// The digit is cut out of the disc, so the background shows through it. The group's fill='none'
// overrides the black fill that CUT sets: without it the inside of 0, 6, 8 and 9 would be cut away
// as well, leaving holes in place of strokes. The black stroke colour is still inherited. CUT
// gives its mask the fixed id 'm', so a drawing should hold one CUT and no more.
#define BADGE_FILLED(d) CUT(DISC, "<g fill='none' stroke-width='1.9'>" d "</g>")
// The ring's stroke of 1.6 units reaches from 9.5 - 0.8 = 8.7 to 9.5 + 0.8 = 10.3 units from the
// centre, so its outer edge is slightly larger than the filled disc of radius 10.
#define BADGE_OUTLINED(d) THIN("<circle cx='12' cy='12' r='9.5'/>" d)

struct Row {
  // Exactly four characters are read from it, blanks included, as in 'pin '. Case counts: 'play'
  // and 'PLAY' are two codes.
  const char* code;
  const char* view_box;
  // The markup between the svg tags. It ends up inside a format text, so a percent sign in it
  // would have to be written twice; a single one would be taken for a placeholder.
  const char* body;
};

// Shows the whole drawing: at 16 pixels a unit is 16 / 24, about 0.67 pixels, and a 2-unit stroke
// about 1.33.
constexpr const char* kBox = "0 0 24 24";
// Shows the middle of the box, from 4 to 20 both ways. At 16 pixels one unit is one pixel, so a
// 2-unit stroke is 2 pixels wide and a drawing comes out 1.5 times as large as under kBox. In a
// square icon, what is drawn outside 4 to 20 falls outside the picture.
constexpr const char* kCrop = "4 4 16 16";

// The order of the rows is part of their meaning: LayoutOf goes by place for the first 32, and
// where a code stands twice, lookup by code gives the earlier row. 'pian', 'info', 'expo' and
// 'clou' each have two drawings, so the later one can be reached by place alone. New rows are best
// added at the end, where they shift nothing. A row that sets its own colours throughout, as
// 'Qorl' does, ignores the colour asked for.
const Row kRows[] = {
    {"add!", kBox, LINE(CIRCLE PLUS_SIGN)},
    {"clea", kBox, LINE(CROSS)},
    {"penc", kBox,
     LINE("<path d='M4 20l1.2-4.8L16 4.4a2 2 0 0 1 2.8 0l.8.8a2 2 0 0 1 0 2.8L8.8 18.8z'/><path "
          "d='M14 6.5l3.5 3.5'/>")},
    {"arrw", kBox, LINE("<path d='M4 12h16M14 6l6 6-6 6'/>")},
    {"dbas", kBox,
     LINE("<ellipse cx='12' cy='5.5' rx='7.5' ry='3'/><path d='M4.5 5.5v13c0 1.7 3.4 3 7.5 "
          "3s7.5-1.3 7.5-3v-13'/><path d='M4.5 12c0 1.7 3.4 3 7.5 3s7.5-1.3 7.5-3'/>")},
    {"hear", kBox,
     "<path d='M12 21l-1.4-1.3C5.4 15 2 11.9 2 8.2 2 5.2 4.3 3 7.2 3c1.7 0 3.5.8 4.8 2.2C13.3 3.8 "
     "15.1 3 16.8 3 19.7 3 22 5.2 22 8.2c0 3.7-3.4 6.8-8.6 11.5z'/>"},
    {"coll", kBox, LINE("<path d='M6 15l6-6 6 6'/>")},
    {"expa", kBox, LINE("<path d='M6 9l6 6 6-6'/>")},
    {"powr", kBox, LINE("<path d='M12 3v9'/><path d='M6.3 6.8a8 8 0 1 0 11.4 0'/>")},
    {"remo", kBox, LINE("<path d='M5 12h14'/>")},
    {"rem!", kBox, LINE(CIRCLE "<path d='M7 12h10'/>")},
    {"clos", kBox, LINE(CROSS)},
    {"zomo", kBox, LINE(MAGNIFIER "<path d='M7.5 10h5'/>")},
    {"zoom", kBox, LINE(MAGNIFIER "<path d='M7.5 10h5M10 7.5v5'/>")},
    {"clsC", kBox, CUT(DISC, "<path d='M8.5 8.5l7 7M15.5 8.5l-7 7'/>")},
    {"clsO", kBox, LINE(CIRCLE "<path d='M8.5 8.5l7 7M15.5 8.5l-7 7'/>")},
    {"lokF", kBox,
     CUT("<rect x='4' y='10' width='16' height='12' rx='2'/>" LINE(
             "<path d='M8 10V7a4 4 0 0 1 8 0v3'/>"),
         "<path d='M12 14.5v3'/>")},
    {"phi_", kBox, LINE("<ellipse cx='12' cy='12' rx='7' ry='5'/><path d='M12 3v18'/>")},
    {"pian", kBox,
     LINE(
         "<rect x='3' y='4' width='18' height='16' rx='1.5'/><path d='M9 13v7M15 13v7'/>") "<path "
                                                                                           "d='M7 "
                                                                                           "4h3v9H7"
                                                                                           "zM14 "
                                                                                           "4h3v9h-"
                                                                                           "3z'/>"},
    {"play", kBox, PLAY_TRIANGLE},
    {"plaF", kBox, CUT(DISC, "<path d='M10 8v8l6-4z'/>")},
    {"plaO", kBox, LINE(CIRCLE) "<path d='M10 8v8l6-4z'/>"},
    {"knob", kBox, LINE(CIRCLE "<path d='M12 12l-4-4'/>")},
    {"pow2", kBox, LINE("<path d='M12 7v5'/><path d='M8.8 9a4.5 4.5 0 1 0 6.4 0'/>" CIRCLE)},
    {"slid", kBox, LINE("<path d='M3 12h5M14 12h7'/><circle cx='11' cy='12' r='3'/>")},
    {"sliq", kBox, LINE("<path d='M12 3v5M12 14v7'/><circle cx='12' cy='11' r='3'/>")},
    {"mini", kBox, LINE("<path d='M6 18h12'/>")},
    {"maxi", kBox, LINE("<rect x='5' y='5' width='14' height='14' rx='1'/>")},
    {"gear", kBox,
     "<g fill='none' stroke='currentColor'><circle cx='12' cy='12' r='8.2' stroke-width='3.6' "
     "stroke-dasharray='3.2 3.24'/><circle cx='12' cy='12' r='5.5' stroke-width='2.6'/></g>"},
    {"pian", kBox, LINE("<rect x='3' y='4' width='18' height='16' rx='1.5'/>")},
    {"pia2", kBox,
     LINE(
         "<rect x='4' y='3' width='16' height='18' rx='1.5'/><path d='M13 9h7M13 15h7'/>") "<path "
                                                                                           "d='M4 "
                                                                                           "7h9v3H4"
                                                                                           "zM4 "
                                                                                           "14h9v3H"
                                                                                           "4z'/>"},
    {"kno2", kBox,
     LINE("<circle cx='12' cy='13' r='6'/><path d='M12 13l-3-3M5 5.5l1 1M12 2.5V4M19 5.5l-1 1'/>")},
    {"equa", kBox,
     LINE("<path d='M6 4v16M12 4v16M18 4v16'/>") "<rect x='3.5' y='12' width='5' height='3' "
                                                 "rx='1'/><rect x='9.5' y='6' width='5' height='3' "
                                                 "rx='1'/><rect x='15.5' y='15' width='5' "
                                                 "height='3' rx='1'/>"},
    {"plus", kBox, LINE("<path d='M12 5v14M5 12h14'/>")},
    {"note", kBox,
     LINE("<path d='M9 18V5l10-2v13'/>") "<circle cx='6.5' cy='18' r='3'/><circle cx='16.5' "
                                         "cy='16' r='3'/>"},
    {"prtl", kBox,
     LINE("<rect x='4' y='3' width='16' height='18' rx='2'/><circle cx='12' cy='10' r='3'/><path "
          "d='M7 18c1-2.5 3-3.5 5-3.5s4 1 5 3.5'/>")},
    {"(at)", kBox,
     LINE("<circle cx='12' cy='12' r='3.5'/><path d='M15.5 9v4.5a2.5 2.5 0 0 0 5 0V12a8.5 8.5 0 1 "
          "0-3.5 6.9'/>")},
    {"vol!", kBox, SPEAKER LINE("<path d='M18 8v5M18 16.5v.5'/>")},
    {"freq", kBox, LINE("<path d='M2 12c2-6 4-6 5 0s3 6 5 0 3-6 5 0 3 6 5 0'/>")},
    {"ampl", kBox, LINE("<path d='M4 10v4M8 6v12M12 3v18M16 7v10M20 10v4'/>")},
    {"hist", kBox,
     LINE("<path d='M3.5 12a8.5 8.5 0 1 0 2.5-6'/><path d='M3 4v4h4'/><path d='M12 8v4l3 2'/>")},
    {"fold", kBox, "<path d='" FOLDER_PATH "'/>"},
    {"fren", kBox,
     LINE("<circle cx='8' cy='8' r='3'/><circle cx='16.5' cy='9' r='2.5'/><path d='M2.5 20c.5-3.5 "
          "2.7-5.5 5.5-5.5s5 2 5.5 5.5M14 14.6c.8-.4 1.6-.6 2.5-.6 2.5 0 4.3 1.8 4.8 5'/>")},
    {"info", kBox,
     CUT(DISC,
         "<path d='M12 11v6' stroke-width='2.4'/><circle cx='12' cy='7.5' r='1.3' "
         "stroke='none'/>")},
    {"dele", kBox,
     LINE("<path d='M4 6h16M9 6V4h6v2M6 6l1 14a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-14M10 10.5v7M14 "
          "10.5v7'/>")},
    {"del!", kBox,
     LINE("<path d='M4 6h16M9 6V4h6v2M6 6l1 14a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-14M9.5 11l5 6M14.5 "
          "11l-5 6'/>")},
    {"volm", kBox, SPEAKER LINE("<path d='M15.5 9a4 4 0 0 1 0 6'/>")},
    {"volo", kBox, SPEAKER LINE("<path d='M15.5 9.5l5 5M20.5 9.5l-5 5'/>")},
    {"volu", kBox, SPEAKER LINE("<path d='M15.5 9a4 4 0 0 1 0 6M18.5 6a8 8 0 0 1 0 12'/>")},
    {"impo", kBox, LINE("<path d='M12 3v12M7 10l5 5 5-5M4 17v3h16v-3'/>")},
    {"expo", kBox, LINE("<path d='M12 15V3M7 8l5-5 5 5M4 17v3h16v-3'/>")},
    {"live", kBox,
     "<circle cx='12' cy='12' r='3'/>" LINE(
         "<path d='M7.8 7.8a6 6 0 0 0 0 8.4M16.2 7.8a6 6 0 0 1 0 8.4M4.9 4.9a10 10 0 0 0 0 "
         "14.2M19.1 4.9a10 10 0 0 1 0 14.2'/>")},
    {"timl", kBox, LINE("<path d='M2 12h20M5 8v8M11 9v6M17 7v10'/>")},
    {"metr", kBox, LINE("<path d='M9 3h6l4 18H5z'/><path d='M12 16l5-10M7.5 14h9'/>")},
    {"save", kBox,
     LINE("<path d='M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/><path d='M7 "
          "3v5h8V3M7 21v-7h10v7'/>")},
    {"star", kBox,
     "<path d='M12 2l3 6.6 7.1.7-5.4 4.8 1.6 7-6.3-3.7-6.3 3.7 1.6-7-5.4-4.8 7.1-.7z'/>"},
    {"clou", kBox,
     "<path d='M7 19a5 5 0 0 1-.7-9.95A6.5 6.5 0 0 1 18.7 9.1 4.5 4.5 0 0 1 18 19z'/>"},
    {"clup", kBox,
     CUT("<path d='M7 19a5 5 0 0 1-.7-9.95A6.5 6.5 0 0 1 18.7 9.1 4.5 4.5 0 0 1 18 19z'/>",
         "<path d='M12 17v-6M9.5 13l2.5-2.5 2.5 2.5'/>")},
    {"cldn", kBox,
     CUT("<path d='M7 19a5 5 0 0 1-.7-9.95A6.5 6.5 0 0 1 18.7 9.1 4.5 4.5 0 0 1 18 19z'/>",
         "<path d='M12 10.5v6M9.5 14.5l2.5 2.5 2.5-2.5'/>")},
    {"warn", kBox,
     CUT("<path d='M10.3 3.5a2 2 0 0 1 3.4 0l8.3 14.5a2 2 0 0 1-1.7 3H3.7a2 2 0 0 1-1.7-3z'/>",
         "<path d='M12 9v5' stroke-width='2.4'/><circle cx='12' cy='17.3' r='1.3' "
         "stroke='none'/>")},
    {"chck", kBox, LINE("<path d='M4.5 12.5l5 5L20 7' stroke-width='2.6'/>")},
    {"pick", kBox,
     LINE("<path d='M14 7l3 3M4 20l1-3 9-9 2 2-9 9z'/><path d='M15 4l5 5-2 2-5-5z'/>")},
    {"down", kBox, LINE("<path d='M12 4v16M6 14l6 6 6-6'/>")},
    {"up!!", kBox, LINE("<path d='M12 20V4M6 10l6-6 6 6'/>")},
    {"left", kBox, LINE("<path d='M20 12H4M10 6l-6 6 6 6'/>")},
    {"righ", kBox, LINE("<path d='M4 12h16M14 6l6 6-6 6'/>")},
    {"info", kBox, LINE(CIRCLE "<path d='M12 11v6'/>") "<circle cx='12' cy='7.5' r='1.3'/>"},
    {"dice", kBox,
     CUT("<rect x='3' y='3' width='18' height='18' rx='3'/>",
         "<g stroke='none'><circle cx='8' cy='8' r='1.7'/><circle cx='16' cy='8' r='1.7'/><circle "
         "cx='12' cy='12' r='1.7'/><circle cx='8' cy='16' r='1.7'/><circle cx='16' cy='16' "
         "r='1.7'/></g>")},
    {"fil0", kBox, BADGE_FILLED(D0)},
    {"fil1", kBox, BADGE_FILLED(D1)},
    {"fil2", kBox, BADGE_FILLED(D2)},
    {"fil3", kBox, BADGE_FILLED(D3)},
    {"fil4", kBox, BADGE_FILLED(D4)},
    {"fil5", kBox, BADGE_FILLED(D5)},
    {"fil6", kBox, BADGE_FILLED(D6)},
    {"fil7", kBox, BADGE_FILLED(D7)},
    {"fil8", kBox, BADGE_FILLED(D8)},
    {"fil9", kBox, BADGE_FILLED(D9)},
    {"out0", kBox, BADGE_OUTLINED(D0)},
    {"out1", kBox, BADGE_OUTLINED(D1)},
    {"out2", kBox, BADGE_OUTLINED(D2)},
    {"out3", kBox, BADGE_OUTLINED(D3)},
    {"out4", kBox, BADGE_OUTLINED(D4)},
    {"out5", kBox, BADGE_OUTLINED(D5)},
    {"out6", kBox, BADGE_OUTLINED(D6)},
    {"out7", kBox, BADGE_OUTLINED(D7)},
    {"out8", kBox, BADGE_OUTLINED(D8)},
    {"out9", kBox, BADGE_OUTLINED(D9)},
    {"menu", kBox, LINE("<path d='M4 6h16M4 12h16M4 18h16'/>")},
    {"circ", kBox, LINE(CIRCLE)},
    {"lst<", kCrop, LINE("<path d='M14 7l-5 5 5 5'/>")},
    {"lst>", kCrop, LINE("<path d='M10 7l5 5-5 5'/>")},
    {"ls^v", kCrop, LINE("<path d='M8 10l4-4 4 4M8 14l4 4 4-4'/>")},
    {"lsv^", kCrop, LINE("<path d='M8 6l4 4 4-4M8 18l4-4 4 4'/>")},
    {"subd", kCrop, LINE("<path d='M7 5v7a2 2 0 0 0 2 2h8M13.5 10.5L17 14l-3.5 3.5'/>")},
    {"lst^", kCrop, LINE("<path d='M7 14l5-5 5 5'/>")},
    {"lstv", kCrop, LINE("<path d='M7 10l5 5 5-5'/>")},
    {"refr", kCrop, LINE("<path d='M17.5 12a5.5 5.5 0 1 1-1.6-3.9'/><path d='M16.5 5v3.5H13'/>")},
    {"morv", kCrop,
     "<circle cx='12' cy='6.5' r='1.8'/><circle cx='12' cy='12' r='1.8'/><circle cx='12' cy='17.5' "
     "r='1.8'/>"},
    {"morh", kCrop,
     "<circle cx='6.5' cy='12' r='1.8'/><circle cx='12' cy='12' r='1.8'/><circle cx='17.5' cy='12' "
     "r='1.8'/>"},
    {"arr>", kCrop, "<path d='M9 6.5v11l7-5.5z'/>"},
    {"arr<", kCrop, "<path d='M15 6.5v11L8 12z'/>"},
    {"arr^", kCrop, "<path d='M6.5 15h11L12 8z'/>"},
    {"arrv", kCrop, "<path d='M6.5 9h11L12 16z'/>"},
    {"wren", kBox,
     LINE("<path d='M14.7 6.3a4 4 0 0 0 5 5L21 10a5.5 5.5 0 0 1-7.2 5.2L6.5 22.5a2.1 2.1 0 0 "
          "1-3-3l7.3-7.3A5.5 5.5 0 0 1 16 3z'/>")},
    {"link", kBox,
     LINE("<path d='M10 14a4.5 4.5 0 0 0 6.4 0l3.2-3.2a4.5 4.5 0 0 0-6.4-6.4l-1.2 1.2'/><path "
          "d='M14 10a4.5 4.5 0 0 0-6.4 0l-3.2 3.2a4.5 4.5 0 0 0 6.4 6.4l1.2-1.2'/>")},
    {"ref2", kBox,
     LINE("<path d='M20 11a8 8 0 0 0-14.3-4.5M4 13a8 8 0 0 0 14.3 4.5'/><path d='M5 3v4h4M19 "
          "21v-4h-4'/>")},
    {"scri", kBox,
     LINE("<path d='M6 3h9l4 4v14H6z'/><path d='M10.5 11l-2.5 2.5 2.5 2.5M14.5 11l2.5 2.5-2.5 "
          "2.5'/>")},
    {"magn", kBox, LINE(MAGNIFIER)},
    {"ch1F", kBox,
     CUT("<rect x='3' y='3' width='18' height='18' rx='3'/>",
         "<path d='M7 12.5l3.2 3.2L17 9' fill='none' stroke-width='2.4'/>")},
    {"ch1O", kBox,
     LINE("<rect x='4' y='4' width='16' height='16' rx='2.5'/><path d='M7.5 12.5l3 3 6-6.5'/>")},
    {"ch0F", kBox, "<rect x='3' y='3' width='18' height='18' rx='3'/>"},
    {"ch0O", kBox, LINE("<rect x='4' y='4' width='16' height='16' rx='2.5'/>")},
    {"radi", kBox, LINE(CIRCLE) "<circle cx='12' cy='12' r='4.5'/>"},
    {"add+", kBox, LINE("<rect x='4' y='4' width='16' height='16' rx='2.5'/>" PLUS_SIGN)},
    {"Qorl", kBox,
     "<defs><linearGradient id='q' x1='0' y1='0' x2='1' y2='1'><stop offset='0' "
     "stop-color='#3FA9F5'/>"
     "<stop offset='1' stop-color='#1F4FBF'/></linearGradient></defs>"
     "<rect x='1' y='1' width='22' height='22' rx='5' fill='url(#q)'/>"
     "<g fill='none' stroke='#FFFFFF' stroke-width='2.6' stroke-linecap='round'>"
     "<circle cx='11.5' cy='11.5' r='5.5'/><path d='M15 15l4 4'/></g>"
     "<circle cx='18.5' cy='5.5' r='2' fill='#FFC83D'/>"},
    {"file", kBox,
     CUT("<path d='" FILE_PATH "'/>", "<path d='M14 2v5h5' fill='none' stroke-width='1.6'/>")},
    {"filO", kBox, LINE("<path d='" FILE_PATH "'/><path d='M14 2v5h5'/>")},
    {"flmu", kBox,
     CUT("<path d='" FILE_PATH "'/>",
         "<path d='M10.5 17v-6l4-1v5' fill='none' stroke-width='1.6'/><circle cx='9.3' cy='17' "
         "r='1.6' stroke='none'/><circle cx='13.3' cy='15.2' r='1.6' stroke='none'/>")},
    {"flmO", kBox,
     THIN("<path d='" FILE_PATH
          "'/><path d='M14 2v5h5M10.5 17v-6l4-1v5'/>") "<circle cx='9.3' cy='17' r='1.6'/><circle "
                                                       "cx='13.3' cy='15.2' r='1.6'/>"},
    {"expo", kBox, LINE("<path d='M12 15V3M7 8l5-5 5 5'/>")},
    {"expO", kBox,
     LINE("<path d='M14 3h7v7M21 3l-9 9M18 14v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 "
          "2-2h5'/>")},
    {"ecan", kBox, LINE("<path d='M8 20h12M4.5 15.5L14 6l5 5-9.5 9.5H8z'/><path d='M10 10l5 5'/>")},
    {"canv", kBox,
     LINE("<rect x='3' y='4' width='18' height='13' rx='1.5'/><path d='M8 21l4-4 4 4M6 14l4-4 3 3 "
          "2-2 3 3'/>")},
    {"micr", kBox,
     LINE("<rect x='9' y='2.5' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 6.5 0 0 0 13 "
          "0M12 17.5V21M8.5 21h7'/>")},
    {"insp", kBox,
     LINE("<path d='M13 21H6a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h8l4 4v3'/><circle cx='16' cy='15' "
          "r='3'/><path d='M18.2 17.2L21 20'/>")},
    {"mech", kBox,
     "<g fill='none' stroke='currentColor'><circle cx='9' cy='9' r='5' stroke-width='3' "
     "stroke-dasharray='2.6 2.64'/><circle cx='9' cy='9' r='3' stroke-width='2'/><circle cx='17' "
     "cy='17' r='3.6' stroke-width='2.6' stroke-dasharray='2.2 2.3'/><circle cx='17' cy='17' r='2' "
     "stroke-width='1.6'/></g>"},
    {"filt", kBox, LINE("<path d='M3 4h18l-7 8.5V19l-4 2v-8.5z'/>")},
    {"sear", kBox, LINE("<circle cx='11' cy='11' r='7'/><path d='M16 16l5 5'/>")},
    {"stru", kBox,
     LINE("<rect x='9' y='2.5' width='6' height='5' rx='1'/><rect x='2.5' y='16.5' width='6' "
          "height='5' rx='1'/><rect x='15.5' y='16.5' width='6' height='5' rx='1'/><path d='M12 "
          "7.5v4.5M5.5 16.5V12h13v4.5'/>")},
    {"mute", kBox, SPEAKER LINE("<path d='M3 3l18 18'/>")},
    {"folO", kBox, LINE("<path d='" FOLDER_PATH "'/>")},
    {"copy", kBox,
     LINE("<rect x='8' y='8' width='13' height='13' rx='2'/><path d='M16 8V5a2 2 0 0 0-2-2H5a2 2 0 "
          "0 0-2 2v9a2 2 0 0 0 2 2h3'/>")},
    {"PLUS", kBox,
     "<g fill='none' stroke='currentColor' stroke-width='3.4' stroke-linecap='round'><path d='M12 "
     "4v16M4 12h16'/></g>"},
    {"CLOS", kBox,
     "<g fill='none' stroke='currentColor' stroke-width='3.4' stroke-linecap='round'>" CROSS
     "</g>"},
    {"foru", kBox, LINE("<path d='M3 4h12v8H8l-3 3v-3H3z'/><path d='M18 8h3v8h-2v3l-3-3h-5v-2'/>")},
    {"mail", kBox,
     LINE("<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M3.5 6.5L12 13l8.5-6.5'/>")},
    {"book", kBox,
     LINE("<path d='M4 19.5A2.5 2.5 0 0 1 6.5 17H20V3H6.5A2.5 2.5 0 0 0 4 5.5z'/><path d='M4 "
          "19.5A2.5 2.5 0 0 0 6.5 22H20v-5'/>")},
    {"upda", kBox,
     LINE("<path d='M20.5 12a8.5 8.5 0 1 1-2.5-6'/><path d='M21 3v4.5h-4.5M12 7.5v8M8.5 12.5l3.5 "
          "3.5 3.5-3.5'/>")},
    {"peop", kBox,
     LINE("<circle cx='9' cy='8' r='3.5'/><path d='M2.5 21c.4-4 3-6.5 6.5-6.5s6.1 2.5 6.5 6.5M16 "
          "4.6a3.5 3.5 0 0 1 0 6.8M18.5 14.8c1.8.9 2.8 3 3 6.2'/>")},
    {"shop", kBox,
     LINE("<path d='M2 3h3l2.6 12.4A2 2 0 0 0 9.6 17h8.6a2 2 0 0 0 2-1.6L21.5 8H6'/>") "<circle "
                                                                                       "cx='9.5' "
                                                                                       "cy='20.5' "
                                                                                       "r='1.6'/"
                                                                                       "><circle "
                                                                                       "cx='18' "
                                                                                       "cy='20.5' "
                                                                                       "r='1.6'/>"},
    {"timr", kBox,
     LINE("<circle cx='12' cy='13.5' r='8'/><path d='M12 9.5v4l2.5 2.5M10 2h4M12 2v3.5M19 "
          "6l1.5-1.5'/>")},
    {"DL!!", kBox, LINE("<path d='M12 3v13M6.5 10.5L12 16l5.5-5.5M4 21h16'/>")},
    {"<lft", kBox, "<path d='M16 4v16L6 12z'/>"},
    {">rgh", kBox, "<path d='M8 4v16l10-8z'/>"},
    {"^up!", kBox, "<path d='M4 16h16L12 6z'/>"},
    {"vdwn", kBox, "<path d='M4 8h16l-8 10z'/>"},
    {"disc", kBox,
     CUT(DISC,
         "<circle cx='12' cy='12' r='2.2'/><path d='M12 5.5a6.5 6.5 0 0 1 6.5 6.5' fill='none' "
         "stroke-width='1.4'/>")},
    {"memo", kBox,
     LINE("<rect x='5' y='5' width='14' height='14' rx='1.5'/><path d='M9 2v3M12 2v3M15 2v3M9 "
          "19v3M12 19v3M15 19v3M2 9h3M2 15h3M19 9h3M19 15h3'/>") "<rect x='9' y='9' width='6' "
                                                                 "height='6'/>"},
    {"ssdd", kBox,
     CUT("<rect x='3' y='5' width='18' height='14' rx='2'/>",
         "<path d='M7 9h5M7 12h5M7 15h5' stroke-width='1.6'/><rect x='14.5' y='8.5' width='3' "
         "height='7' rx='.5' stroke='none'/>")},
    {"hdsk", kBox,
     CUT("<rect x='3' y='6' width='18' height='12' rx='2'/>",
         "<path d='M6.5 14.5h6' stroke-width='1.6'/><circle cx='17' cy='14.5' r='1.3' "
         "stroke='none'/>")},
    {"clou", kBox,
     LINE("<path d='M7 19a5 5 0 0 1-.7-9.95A6.5 6.5 0 0 1 18.7 9.1 4.5 4.5 0 0 1 18 19z'/>")},
    {"+fld", kBox,
     CUT("<path d='" FOLDER_PATH "'/>", "<path d='M12 10v7M8.5 13.5h7' stroke-width='2'/>")},
    {"*fld", kBox,
     CUT("<path d='" FOLDER_PATH "'/>",
         "<path d='M12 9.3l1.2 2.5 2.7.3-2 1.9.6 2.7-2.5-1.4-2.5 1.4.6-2.7-2-1.9 2.7-.3z' "
         "stroke='none'/>")},
    {"sdca", kBox,
     CUT("<path d='M8 2h9a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V5z'/>",
         "<path d='M9 5v3.5M12 5v3.5M15 5v3.5' stroke-width='1.5'/>")},
    {"dlta", kBox, LINE("<path d='M12 4L3 20h18z'/>")},
    {"usbd", kBox,
     CUT("<path d='M8 2h8v7H8z'/><rect x='6' y='8' width='12' height='14' rx='2'/>",
         "<path d='M10.5 4.5v2M13.5 4.5v2' stroke-width='1.4'/>")},
    {"netf", kBox,
     CUT("<path d='" FOLDER_PATH "'/>",
         "<g fill='none' stroke-width='1.5'><circle cx='12' cy='10.5' r='1.4'/><circle cx='8.5' "
         "cy='16' r='1.4'/><circle cx='15.5' cy='16' r='1.4'/><path d='M11.3 11.7l-2 3M12.7 11.7l2 "
         "3'/></g>")},
    {"hds2", kBox,
     LINE(DRIVE_BOX "<path d='M3 13.5h18'/>") "<circle cx='17' cy='16' r='1.2'/><circle cx='14' "
                                              "cy='16' r='1.2'/>"},
    {"zipd", kBox,
     CUT("<rect x='4' y='3' width='16' height='18' rx='2'/>",
         "<path d='M12 3v2M10.5 5h3M12 6v2M10.5 8h3M12 9v2' stroke-width='1.4'/><rect x='10.5' "
         "y='12.5' width='3' height='4' rx='.6' stroke-width='1.4' fill='none'/>")},
    {"usb2", kBox,
     LINE(
         "<path d='M12 3v15M12 14l-4.5-3V8.5M12 16l4.5-3v-2.5M10 5l2-2 2 2'/>") "<circle cx='12' "
                                                                                "cy='19.5' "
                                                                                "r='2'/><circle "
                                                                                "cx='7.5' cy='7.5' "
                                                                                "r='1.5'/><rect "
                                                                                "x='15' y='8' "
                                                                                "width='3' "
                                                                                "height='3'/>"},
    {"usbp", kBox, LINE("<path d='M7 9h10v5a5 5 0 0 1-10 0zM9 9V3M15 9V3M12 19v3'/>")},
    {"flpy", kBox,
     CUT("<path d='M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/>",
         "<rect x='7' y='3' width='8' height='5' stroke='none'/><rect x='7' y='13' width='10' "
         "height='6' rx='.5' stroke='none'/>")},
    {"dsc2", kBox, LINE(CIRCLE "<circle cx='12' cy='12' r='2.5'/><path d='M7 12a5 5 0 0 1 5-5'/>")},
    {"PLAY", kBox, PLAY_TRIANGLE},
    {"STOP", kBox, "<rect x='5.5' y='5.5' width='13' height='13' rx='1.5'/>"},
    {"RECO", kBox, "<circle cx='12' cy='12' r='7'/>"},
    {"REPE", kBox,
     LINE("<path d='M4 11V9a3 3 0 0 1 3-3h13M17 3l3 3-3 3M20 13v2a3 3 0 0 1-3 3H4M7 21l-3-3 "
          "3-3'/>")},
    {"REP1", kBox,
     LINE("<path d='M4 11V9a3 3 0 0 1 3-3h13M17 3l3 3-3 3M20 13v2a3 3 0 0 1-3 3H4M7 21l-3-3 3-3'/>")
         THIN("<path d='M11 11l1.5-1v5'/>")},
    {"SECT", kBox, LINE("<path d='M7 4H4v16h3M17 4h3v16h-3'/>") "<path d='M10 8.5v7l5-3.5z'/>"},
    {"FORW", kBox, "<path d='M5 5v14l10-7z'/><rect x='16' y='5' width='3' height='14' rx='1'/>"},
    {"BACK", kBox, "<path d='M19 5v14L9 12z'/><rect x='5' y='5' width='3' height='14' rx='1'/>"},
    {"FFRW", kBox, "<path d='M2.5 6v12l9-6zM12.5 6v12l9-6z'/>"},
    {"FBCK", kBox, "<path d='M21.5 6v12l-9-6zM11.5 6v12l-9-6z'/>"},
    {"SFRW", kBox, "<path d='M7 7v10l7-5z'/><rect x='15' y='7' width='2.5' height='10' rx='.8'/>"},
    {"SBCK", kBox,
     "<path d='M17 7v10l-7-5z'/><rect x='6.5' y='7' width='2.5' height='10' rx='.8'/>"},
    {"eye_", kBox,
     LINE("<path d='M1.5 12S5.5 5 12 5s10.5 7 10.5 7-4 7-10.5 7S1.5 12 1.5 12z'/>") "<circle "
                                                                                    "cx='12' "
                                                                                    "cy='12' "
                                                                                    "r='3.2'/>"},
    {"Wind", kBox, LINE("<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M3 9h18'/>")},
    {"Dash", kBox,
     LINE("<path d='M4.2 18a9 9 0 1 1 15.6 0'/><path d='M12 14l4-5'/>") "<circle cx='12' cy='14' "
                                                                        "r='2'/>"},
    {"Modl", kBox,
     LINE("<path d='M12 2.5l8.5 4.75v9.5L12 21.5l-8.5-4.75v-9.5z'/><path d='M3.5 7.25L12 "
          "12l8.5-4.75M12 12v9.5'/>")},
    {"Coll", kBox,
     LINE("<rect x='7' y='7' width='14' height='14' rx='2'/><path d='M4 16V5a1 1 0 0 1 1-1h11'/>")},
    {"Grid", kBox,
     "<rect x='3' y='3' width='8' height='8' rx='1.5'/><rect x='13' y='3' width='8' height='8' "
     "rx='1.5'/><rect x='3' y='13' width='8' height='8' rx='1.5'/><rect x='13' y='13' width='8' "
     "height='8' rx='1.5'/>"},
    {"move", kBox,
     LINE("<path d='M12 2v20M2 12h20M9 5l3-3 3 3M9 19l3 3 3-3M5 9l-3 3 3 3M19 9l3 3-3 3'/>")},
    {"docu", kBox, LINE("<path d='" FILE_PATH "'/><path d='M14 2v5h5M8 12h8M8 16h8M8 8h3'/>")},
    {"pin ", kBox, "<path d='M9 2h6l-1 7 4 4v2h-5v6l-1 1-1-1v-6H6v-2l4-4z'/>"},
    {"pino", kBox, LINE("<path d='M9 2h6l-1 7 4 4v2H6v-2l4-4zM12 15v6'/>")},
    {"lock", kBox,
     CUT(LOCK_BODY LINE("<path d='M8 11V7a4 4 0 0 1 8 0v4'/>"), "<path d='M12 15v2.5'/>")},
    {"unlo", kBox,
     CUT(LOCK_BODY LINE("<path d='M8 11V7a4 4 0 0 1 7.7-1.5'/>"), "<path d='M12 15v2.5'/>")},
    // Accents: the accent sign over one, two or three rising bars.
    {"weak", kBox,
     LINE("<path d='M8 3l8 2.5L8 8'/>") "<rect x='4' y='17' width='4' height='4' rx='1'/>"},
    {"medi", kBox,
     LINE("<path d='M8 3l8 2.5L8 8'/>") "<rect x='4' y='17' width='4' height='4' rx='1'/>"
                                        "<rect x='10' y='14' width='4' height='7' rx='1'/>"},
    {"stro", kBox,
     LINE("<path d='M8 3l8 2.5L8 8'/>") "<rect x='4' y='17' width='4' height='4' rx='1'/>"
                                        "<rect x='10' y='14' width='4' height='7' rx='1'/><rect "
                                        "x='16' y='11' width='4' "
                                        "height='10' rx='1'/>"},
    // A lightning flash.
    {"flsh", kBox, "<path d='M14 2L4.5 13.5H11L9.5 22 19.5 10H13z'/>"},
};

constexpr int32_t kRowCount = int32_t(sizeof kRows / sizeof kRows[0]);
// Fails the build when a row is added or dropped, which is the moment to look at the row numbers
// in LayoutOf again. Two rows changing places would pass unnoticed.
static_assert(kRowCount == 192);

// Built once and then only read. The three members depend on one another: rows point into the
// strings of texts, and by_code holds places in rows, so none may be changed or reordered without
// the others.
struct Table {
  std::vector<std::string> texts;
  std::vector<IconTemplate> rows;
  // Every row's code and place, by code and then place: each icon drawn
  // looks its code up here instead of walking the rows.
  std::vector<std::pair<uint32_t, int32_t>> by_code;
};

// Rows 0 to 16, 19 to 31 and 'lock' put the colour first, then height and
// width; every other row width and height first, then the colour.
int32_t LayoutOf(int32_t row, uint32_t code) {
  // Row 16 ('lokF') gives 0, rows 17 ('phi_') and 18 (the first 'pian') give 3, and row 19
  // ('play') gives 0 again; 31 ('kno2') is the last of that run. 'lock' stands far beyond it and
  // is picked by its code, whatever its place.
  if (row <= 16 || (row >= 19 && row <= 31) || code == FrameworkTag("lock")) return 0;
  // The number is an index into the value orders that RenderIconTemplate keeps, so it must mean
  // the same there.
  return 3;
}

const Table& GetTable() {
  // The language runs the initialiser of a local static once, even when several threads arrive
  // together; the first caller pays for building all the rows and later ones just get the
  // reference. No lock is needed afterwards, as the table is const.
  static const Table table = [] {
    Table t;
    t.texts.reserve(kRowCount);
    t.rows.reserve(kRowCount);
    for (int32_t i = 0; i < kRowCount; ++i) {
      const Row& r = kRows[i];
      // The first character goes into the top byte: 'add!' becomes 0x61646421. The result has to
      // equal what FrameworkTag makes of the same letters, since LayoutOf compares the two. The
      // cast to uint8_t keeps a character above 0x7F from being sign-extended over the other
      // bytes.
      const uint32_t code = (uint32_t(uint8_t(r.code[0])) << 24) |
                            (uint32_t(uint8_t(r.code[1])) << 16) |
                            (uint32_t(uint8_t(r.code[2])) << 8) | uint32_t(uint8_t(r.code[3]));
      // Decided before the text is written, and the same value goes into the row, so the order of
      // the placeholders and the layout number cannot disagree.
      const int32_t layout = LayoutOf(i, code);
      std::string text = "<svg xmlns='http://www.w3.org/2000/svg' ";
      // The attributes stand in the order of the layout's values. With red, height 16 and width
      // 20, layout 0 becomes color='#FF0000' height='16' width='20'. The color attribute is what
      // currentColor refers to throughout the drawing, so the colour is written once.
      if (layout == 0)
        text += "color='#%02X%02X%02X' height='%d' width='%d'";
      else
        text += "width='%d' height='%d' color='#%02X%02X%02X'";
      // The drawing keeps its own units whatever width and height say, because the viewBox maps
      // them to the size asked for.
      text += " viewBox='";
      text += r.view_box;
      text += "' fill='currentColor'>";
      text += r.body;
      text += "</svg>";
      t.texts.push_back(std::move(text));
      // The pointer stays null here: a later push_back could move the strings if the vector grew,
      // so it is set in the second loop.
      t.rows.push_back(IconTemplate{code, nullptr, layout});
    }
    for (int32_t i = 0; i < kRowCount; ++i) {
      t.rows[size_t(i)].svg = t.texts[size_t(i)].c_str();
      t.by_code.emplace_back(t.rows[size_t(i)].code, i);
    }
    // Pairs compare by code and then by place, so the rows of one code end up side by side with
    // the earliest first: the two 'pian' entries stand as places 18 and 29. FindIconTemplate
    // relies on this order.
    std::sort(t.by_code.begin(), t.by_code.end());
    // Returning the local moves the table or builds it in place, and either way the strings stay
    // where they are in memory, so the svg pointers hold. A copy of Table would still point into
    // the strings of the first.
    return t;
  }();
  return table;
}

}  // namespace

// Gives the rows in the order of kRows, with codes that occur twice listed twice. The table keeps
// ownership, and count may be null when the caller does not need the number.
const IconTemplate* IconTemplates(int32_t* count) {
  const Table& t = GetTable();
  if (count != nullptr) *count = int32_t(t.rows.size());
  return t.rows.data();
}

// Null for a code without a row. The pointer goes into the shared table, so the caller must not
// free it, and repeated calls with one code return the same address.
const IconTemplate* FindIconTemplate(uint32_t code) {
  const Table& t = GetTable();
  // The first row of the code: the lowest place among its entries.
  const auto it = std::lower_bound(t.by_code.begin(), t.by_code.end(),
                                   std::pair<uint32_t, int32_t>(code, INT32_MIN));
  // lower_bound stops at the first entry not below the key. INT32_MIN is below every real place,
  // so for 'pian' that is place 18, not 29. For an unknown code it is either the end or an entry
  // of the next higher code, hence both tests, the end first because it must not be read.
  if (it == t.by_code.end() || it->first != code) return nullptr;
  return &t.rows[size_t(it->second)];
}

// Writes svg_template to text with its placeholders replaced by values in order. It knows %d, %02X
// and %%; anything else ends in false, with text left partly written, so the caller must not use
// it then. True does not mean that every value was used: fewer placeholders than count is
// accepted.
bool FillIconTemplate(const char* svg_template, const int* values, int count, std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text.clear();
  int used = 0;
  // Here p is the start of the text not yet copied. Each pass copies up to the next percent sign,
  // handles what follows it and moves p beyond it, so the template is walked once.
  for (const char* p = svg_template;;) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      text.append(p);
      return true;
    }
    text.append(p, size_t(percent - p));
    // A percent sign at the very end is followed by the terminating zero, so reading percent[1]
    // stays inside the string; the zero matches no form and leads to false.
    if (percent[1] == '%') {
      text.push_back('%');
      p = percent + 2;
      continue;
    }
    // Tested before values is read, so a template with more placeholders than values is turned
    // down instead of running past the array.
    if (used == count) return false;
    const int value = values[used++];
    if (percent[1] == 'd') {
      // The longest int, -2147483648, takes 11 characters, so to_chars always has room and its
      // error needs no test.
      char digits[16];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
      text.append(digits, size_t(end - digits));
      p = percent + 2;
    } else if (std::strncmp(percent + 1, "02X", 3) == 0 && value >= 0 && value <= 0xFF) {
      // The value was checked to lie in 0 to 255, so each half is a valid index and two digits are
      // enough: 10 gives 0A and 200 gives C8. A value outside that range is refused, as %02X would
      // print more than two digits for it.
      text.push_back(kHex[value >> 4]);
      text.push_back(kHex[value & 0xF]);
      p = percent + 4;
    } else {
      // Other forms, such as %5d or %s, are left to the caller, which can fall back on snprintf as
      // RenderIconTemplate does.
      return false;
    }
  }
}
