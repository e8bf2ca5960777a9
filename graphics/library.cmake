# FreeType draws the text; fontconfig finds faces for the characters the
# built-in faces lack, HarfBuzz shapes the scripts that need it and FriBidi
# orders right-to-left text, both opened when a line first needs them;
# librsvg with cairo rasterises the icons, opened when the first icon is
# drawn (only the headers of the libraries opened later are used here).
pkg_check_modules(QUORL_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QUORL_SCRIPTS REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(QUORL_SHAPING REQUIRED IMPORTED_TARGET harfbuzz fribidi)
pkg_check_modules(QUORL_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_FREETYPE)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_RSVG_INCLUDE_DIRS}
                                                          ${QUORL_SHAPING_INCLUDE_DIRS})
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_SCRIPTS)

# stb's image decoder, encoder and scaler are compiled into this library
# (graphics/codecs/StbCodecs.cpp) from the packaged headers (<stb/...>; the
# decoder from the changed copy made below), with the build's flags: the
# sanitizer and fuzz builds instrument the decoder that reads users' files.
# The packaged library itself is linked nowhere.
pkg_check_modules(QUORL_STB_HEADERS REQUIRED stb)

# The decoder is built from a copy of the packaged header with four changes.
# One:
# taking a PSD's colours off their white matte gives a negative number where
# the file's colour is darker than its alpha allows, which the decoder
# converts to a sample (undefined, and wrong colours); the copy keeps such a
# colour at 0. The configuration stops when the header no longer holds the
# six lines the change is made to.
find_file(QUORL_STB_IMAGE_HEADER stb_image.h PATHS ${QUORL_STB_HEADERS_INCLUDE_DIRS}
  /usr/include/stb NO_DEFAULT_PATH REQUIRED)
set(stb_image_packaged ${QUORL_STB_IMAGE_HEADER})
file(READ ${stb_image_packaged} stb_image_text)
set(unmatte_regex "\\(pixel\\[([012])\\]\\*ra \\+ inv_a\\)")
string(REGEX MATCHALL "${unmatte_regex}" unmatte_lines "${stb_image_text}")
list(LENGTH unmatte_lines unmatte_count)
if(NOT unmatte_count EQUAL 6)
  message(FATAL_ERROR "${stb_image_packaged}: the PSD matte lines the build changes are not there")
endif()
string(REGEX REPLACE "${unmatte_regex}"
  "(pixel[\\1]*ra + inv_a > 0 ? pixel[\\1]*ra + inv_a : 0)" stb_image_text "${stb_image_text}")
# And one bound: the decoder grows a PNG's inflated data, while the data goes
# on, to twice its size as often as it must, so a 1 x 1 image of a hundred
# kilobytes took 128 MiB and one of two megabytes gigabytes. The growth
# stops at the most the caller sets for its thread (stbi__zout_most, 0 for
# no bound), from the rows the image's header names.
set(zexpand_head [=[static int stbi__zexpand(stbi__zbuf *z, char *zout, int n)  // need to make room for n bytes
{]=])
set(zexpand_growth [=[      limit *= 2;
   }
   q = (char *) STBI_REALLOC_SIZED(z->zout_start, old_limit, limit);]=])
foreach(part IN ITEMS zexpand_head zexpand_growth)
  string(FIND "${stb_image_text}" "${${part}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${stb_image_packaged}: the inflater's growth the build bounds is not there")
  endif()
endforeach()
string(REPLACE "${zexpand_head}" "static thread_local unsigned int stbi__zout_most;\n${zexpand_head}"
  stb_image_text "${stb_image_text}")
string(REPLACE "${zexpand_growth}" [=[      limit *= 2;
   }
   if (stbi__zout_most && limit > stbi__zout_most) {
      if (cur + n > stbi__zout_most) return stbi__err("too much data", "Corrupt PNG");
      limit = stbi__zout_most;
   }
   q = (char *) STBI_REALLOC_SIZED(z->zout_start, old_limit, limit);]=]
  stb_image_text "${stb_image_text}")
# And a PIC whose packets fail: the decoder frees its buffer and goes on to
# convert the null it is left with. The copy refuses the file there.
set(pic_failure [=[   if (!stbi__pic_load_core(s,x,y,comp, result)) {
      STBI_FREE(result);
      result=0;
   }]=])
string(FIND "${stb_image_text}" "${pic_failure}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${stb_image_packaged}: the PIC decoder's failure path the build changes is not there")
endif()
string(REPLACE "${pic_failure}" [=[   if (!stbi__pic_load_core(s,x,y,comp, result)) {
      STBI_FREE(result);
      return 0;
   }]=]
  stb_image_text "${stb_image_text}")
# And a JPEG Huffman code whose table's offsets lead outside its 256
# symbols (a table of impossible counts): the copy refuses the code instead
# of reading past the table.
set(huffman_symbol [=[   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];
]=])
string(FIND "${stb_image_text}" "${huffman_symbol}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${stb_image_packaged}: the JPEG Huffman decoder's symbol lookup the build bounds is not there")
endif()
string(REPLACE "${huffman_symbol}" [=[   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];
   if (c < 0 || c >= 256) return -1;
]=]
  stb_image_text "${stb_image_text}")
# Written aside and copied only when changed, so that a new configuration
# rebuilds nothing.
file(WRITE ${CMAKE_BINARY_DIR}/generated/StbImageBuilt.h.new
  "// Generated by graphics/library.cmake from ${stb_image_packaged}.\n${stb_image_text}")
configure_file(${CMAKE_BINARY_DIR}/generated/StbImageBuilt.h.new
  ${CMAKE_BINARY_DIR}/generated/graphics/codecs/StbImageBuilt.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${stb_image_packaged})
target_include_directories(${QUORL_TARGET} PRIVATE ${CMAKE_BINARY_DIR}/generated)

# The interface faces and the symbol face are built into the program so that it
# runs without the font files installed. The generated source pulls the files in
# with the assembler; their digests are part of the text so that compiler caches
# see a changed font.
set(QUORL_FONT_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(QUORL_EMBEDDED_FONTS
  roboto_regular=${QUORL_FONT_DIR}/Roboto-Regular.ttf
  roboto_italic=${QUORL_FONT_DIR}/Roboto-Italic.ttf
  roboto_bold=${QUORL_FONT_DIR}/Roboto-Bold.ttf
  roboto_bold_italic=${QUORL_FONT_DIR}/Roboto-BoldItalic.ttf
  roboto_medium=${QUORL_FONT_DIR}/Roboto-Medium.ttf
  roboto_medium_italic=${QUORL_FONT_DIR}/Roboto-MediumItalic.ttf
  roboto_light=${QUORL_FONT_DIR}/Roboto-Light.ttf
  roboto_light_italic=${QUORL_FONT_DIR}/Roboto-LightItalic.ttf
  symbol=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(embedded_source ${CMAKE_BINARY_DIR}/generated/graphics/EmbeddedFontData.cpp)
set(embedded_text "// Generated by graphics/library.cmake from the installed font files.\n#include <cstdint>\n\n")
set(embedded_files "")
foreach(item IN LISTS QUORL_EMBEDDED_FONTS)
  string(REPLACE "=" ";" pair "${item}")
  list(GET pair 0 symbol)
  list(GET pair 1 path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "Font file ${path} is missing: run scripts/install-deps.sh")
  endif()
  file(SHA256 ${path} digest)
  list(APPEND embedded_files ${path})
  string(APPEND embedded_text
    "__asm__(\".section .rodata\\n\"\n"
    "        \".balign 16\\n\"\n"
    "        \".globl quorl_font_${symbol}\\n\"\n"
    "        \"quorl_font_${symbol}:\\n\"\n"
    "        \".incbin \\\"${path}\\\" /* ${digest} */\\n\"\n"
    "        \".globl quorl_font_${symbol}_end\\n\"\n"
    "        \"quorl_font_${symbol}_end:\\n\"\n"
    "        \".previous\\n\");\n")
endforeach()
file(CONFIGURE OUTPUT ${embedded_source} CONTENT "${embedded_text}")
set_source_files_properties(${embedded_source} PROPERTIES OBJECT_DEPENDS "${embedded_files}")
target_sources(${QUORL_TARGET} PRIVATE ${embedded_source})
