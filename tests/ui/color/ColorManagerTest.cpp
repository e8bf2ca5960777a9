/*
 * Pins down how colour words resolve through the role table and how that table is stored. A word
 * is a literal colour or names a role, whose value may refer to another role and carry a modifier;
 * the first tests cover that arithmetic and its cycles. The rest send tables through blobs,
 * themes, files and settings messages and compare them with Roles(), then check the lifetime of
 * the shared instance. RoleValue() gives the stored word, ResolveColor() the colour it leads to,
 * so the choice between them matters in each check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "graphics/raster/ColorMath.h"
#include "ui/color/ColorManager.h"
#include "ui/color/ColorThemes.h"

namespace {

// The table as the framework defaults it, before any theme.
void ResetToDefaults(ColorManager& m) {
  // A new manager already has the Dark theme applied, so the values the worked examples rest on
  // are put back here. 0xff1f1f1f is a literal, 0x00f10000 a reference to role 0xf10000, and the
  // ids ending in ffff hold plain numbers.
  m.SetRoleValue(0xf00000, 0xff1f1f1f);
  m.SetRoleValue(0xf70000, 0x00f10000);
  m.SetRoleValue(0xe50000, 0xff0085e3);
  m.SetRoleValue(0xe70000, 0xffa0a0a0);
  m.SetRoleValue(0xeeffff, 1);
  m.SetRoleValue(0xefffff, 2);
  m.SetRoleValue(0xb20000, 0xffececec);
}

// One table row for comparisons. Equality leaves the name out because blobs and settings carry ids
// and values only; a reloaded application role has an empty name and must still compare equal.
struct Role {
  int32_t id;
  uint32_t value;
  std::string name;
  bool operator==(const Role& o) const { return id == o.id && value == o.value; }
};

// Copies the table in index order, so comparing two results checks the order of the roles as well
// as their values.
std::vector<Role> Roles(const ColorManager& m) {
  std::vector<Role> roles;
  for (int32_t i = 0; i < m.CountRoles(); i++) {
    char name[64];
    int32_t id = 0;
    m.RoleAt(i, name, sizeof(name), &id);
    roles.push_back({id, m.RoleValue(id), name});
  }
  return roles;
}

// Appends one 8-byte stored entry, id then value, both little-endian: 0x010000 becomes 00 00 01
// 00. The blob is taken and returned by value so that calls can be nested, the innermost one
// giving the first entry.
std::vector<uint8_t> Entry(std::vector<uint8_t> blob, uint32_t id, uint32_t value) {
  for (int i = 0; i < 4; i++) blob.push_back(uint8_t(id >> (8 * i)));
  for (int i = 0; i < 4; i++) blob.push_back(uint8_t(value >> (8 * i)));
  return blob;
}

// The four bytes that open the current layout; a blob without them is read as the older layout of
// 12-byte records.
const std::vector<uint8_t> kMagic = {'V', '4', 'c', 's'};

}  // namespace

// In a role word, bits 8 to 11 give the modifier kind and the low byte its amount n. For 0xe00000
// the base 0x1f is 31, and 31 * (256 - 78) / 256 is 21, or 0x15. For 0xec0000, 31 + (255 - 31) *
// 52 / 256 is 76, or 0x4c. Words that name no role come back as given.
TEST(ColorManager, ResolvesTheWorkedExamples) {
  ColorManager m;
  ResetToDefaults(m);
  m.SetRoleValue(0x880000, 0);  // a colour role whose value is 0
  struct Case {
    uint32_t word;
    uint32_t expected;
  };
  const Case cases[] = {
      {0xff0000, 0xffcccccc},    // "Label color"
      {0xffff0000, 0xffff0000},  // a literal colour
      {0, 0},
      {0xe00000, 0xff151515},  // window background mixed 78/256 toward black
      {0xf60000, 0xff1f1f1f},  // a reference followed
      {0xb50000, 1},           // a metric answers its number
      {0xb50342, 1},           // modifiers do not apply to metrics
      {0xb5ffff, 0xb5ffff},    // bits 12-15 set: no role
      {0x123456, 0x123456},    // no such role
      {0x880000, 0},
      {0x880380, 0x80000000},  // kind 3 on a 0 value
      {0xec0000, 0xff4c4c4c},  // 0x1f mixed 52/256 toward white
      {0xbf0000, 0xffa4a4a4},  // a reference to a role, with its own modifier
  };
  for (const Case& c : cases) EXPECT_EQ(m.ResolveColor(c.word), c.expected) << std::hex << c.word;
}

TEST(ColorManager, ModifierKinds) {
  // Kinds 1 and 2 mix each channel by n/256. With n = 0x80 the red 0x33 goes to 51 + 204 / 2 = 153
  // (0x99) toward white and to 51 / 2 = 25 (0x19) toward black; fractions are dropped and alpha
  // stays.
  const uint32_t v = 0xff336699;  // W = 76·0x33 + 152·0x66 + 28·0x99 = 23664, W >> 8 = 92
  struct Case {
    uint32_t modifier;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x100, v},                  // n = 0 toward white: unchanged
      {0x180, 0xff99b2cc},         // half toward white
      {0x280, 0xff19334c},         // half toward black
      {0x340, 0x40336699},         // alpha replaced
      {0x800 | 0x40, 0xff000000},  // 92 > 64: black
      {0x800 | 0x60, 0xffffffff},  // 92 <= 96: white
      {0x9f3, 0xffffffff},         // dark: grey (n >> 4) · 0x11
      {0xc00, 0xffffffff},         // dark: white
      {0xd80, 0x80ffffff},         // dark: white with alpha n
      {0xa12, v},                  // kind 10 leaves it
      {0xe12, v},
      {0xf12, v},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorManager::ApplyModifier(v, c.modifier), c.expected) << std::hex << c.modifier;
  // Kinds 4, 5 and 11 work in HSV: compare with the colour functions.
  EXPECT_EQ(ColorManager::ApplyModifier(v, 0x420), AddSaturation(v, 0x20));
  EXPECT_EQ(ColorManager::ApplyModifier(v, 0x520), SubtractSaturation(v, 0x20));
  EXPECT_EQ(ColorManager::ApplyModifier(v, 0xb40), HsvAddHue(RgbToHsvPacked(v), 0x40));
  // Kind 6 sets the saturation to n; V is the largest channel, 0x99.
  EXPECT_EQ(ColorManager::ApplyModifier(v, 0x600), 0xff999999u) << "saturation 0: grey at V";
  // A limit of 0xff cuts nothing, so the expected value is the bare trip through HSV and not v,
  // which that trip may round.
  EXPECT_EQ(ColorManager::ApplyModifier(v, 0x7ff), HsvPackedToRgb(RgbToHsvPacked(v)));
  EXPECT_EQ(ColorManager::ApplyModifier(v, 0x710), HsvLimitSaturation(RgbToHsvPacked(v), 0x10));
  // Light colours: kind 9 takes the low nibble, kinds 12 and 13 black.
  EXPECT_EQ(ColorManager::ApplyModifier(0xffeeeeee, 0x9f3), 0xff333333u);
  // The same modifiers gave white on the dark colour above: these kinds choose by the brightness
  // of the base colour.
  EXPECT_EQ(ColorManager::ApplyModifier(0xffeeeeee, 0xc00), 0xff000000u);
  EXPECT_EQ(ColorManager::ApplyModifier(0xffeeeeee, 0xd80), 0x80000000u);
}

TEST(ColorManager, ContrastThresholdsDifferBetweenTextAndModifier) {
  // W = 35840 exactly: black text for ContrastTextColor, white under kind 12.
  const uint32_t grey = 0xff8c8c8c;
  // 76 + 152 + 28 is 256, so a grey weighs 256 times its channel: 0x8c is 140 and 140 * 256 =
  // 35840. One step up, 0x8d, and one step down, 0x8b, lie outside the band where the two
  // functions disagree.
  EXPECT_EQ(ContrastTextColor(grey), 0xff000000u);
  EXPECT_EQ(ColorManager::ApplyModifier(grey, 0xc00), 0xffffffffu);
  // Both agree either side of the band.
  EXPECT_EQ(ColorManager::ApplyModifier(0xff8d8d8d, 0xc00), 0xff000000u);
  EXPECT_EQ(ContrastTextColor(0xff8b8b8b), 0xffffffffu);
}

TEST(ColorManager, ReferenceCyclesStopAndComeBackUnchanged) {
  ColorManager m;
  // Role 0xf60000 refers to 0xf00000 by default, so this one change closes a loop of two.
  m.SetRoleValue(0xf00000, 0x00f60000);  // window -> list -> window
  EXPECT_EQ(m.ResolveColor(0xf00000), 0xf00000u);
  EXPECT_EQ(m.ResolveColor(0xf60000), 0xf60000u);
  // The answer is the word first asked for, not the role at which the walk gave up.
  EXPECT_EQ(m.ResolveColor(0xe00000), 0xe00000u);  // a chain that ends in the cycle
  m.SetRoleValue(0xf10000, 0x00f10080);            // a role that names itself
  EXPECT_EQ(m.ResolveColor(0xf10000), 0xf10000u);
  // A long chain that does end resolves.
  m.SetRoleValue(0xf00000, 0xff123456);
  // Black with alpha 78 blended over the new base is the same 78/256 darkening as in the worked
  // examples, now reached through a chain that has an end.
  EXPECT_EQ(m.ResolveColor(0xe00000), BlendColors(0xff123456, 78u << 24));
}

TEST(ColorManager, TableOperations) {
  ColorManager m;
  int32_t count = m.CountRoles();
  EXPECT_EQ(count, 64);
  // The value argument counts only for a role that is not in the table yet; for 0xff0000, which
  // exists, just the name changes.
  m.SetRoleName(0xff0000, 0xff000001, "Renamed");
  EXPECT_EQ(m.RoleValue(0xff0000), 0xffccccccu) << "SetRoleName keeps the value";
  m.SetRoleName(0x010000, 0xff00ff00, "Application role");
  EXPECT_EQ(m.CountRoles(), count + 1);
  EXPECT_EQ(m.ResolveColor(0x010000), 0xff00ff00u);

  char name[64];
  int32_t id = 7;
  // New roles are appended, so with 64 built-in roles the new one sits at index 64.
  m.RoleAt(count, name, sizeof(name), &id);
  EXPECT_STREQ(name, "Application role");
  EXPECT_EQ(id, 0x010000);
  // An index past the end clears both outputs; id still held 0x010000 from the call above, so the
  // 0 is written by this one.
  m.RoleAt(count + 1, name, sizeof(name), &id);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(id, 0);
  // A negative index and a null id pointer are both accepted.
  m.RoleAt(-1, name, sizeof(name), nullptr);

  EXPECT_EQ(m.RoleReference(0xf60000), 0x00f00000u);
  // The low 16 bits of the word asked about do not take part in the lookup, and the answer is the
  // stored reference without them.
  EXPECT_EQ(m.RoleReference(0xf60123), 0x00f00000u);
  EXPECT_EQ(m.RoleReference(0xf00000), 0u) << "a literal is no reference";
  EXPECT_EQ(m.RoleReference(0xb50000), 0u) << "metric roles never match";
  EXPECT_EQ(m.RoleReference(0x770000), 0u);

  m.SetRoleValue(0x770000, 1);  // no such role: nothing
  EXPECT_EQ(m.CountRoles(), count + 1);
  // The packed form has alpha in its top byte. With value 0 the colour is black, so only the alpha
  // is left.
  m.SetRoleHsv(0x010000, 0x80000000);  // hue 0, saturation 0, value 0, alpha 0x80
  EXPECT_EQ(m.RoleValue(0x010000), 0x80000000u);

  // A long name is cut to 63 bytes.
  std::string long_name(100, 'x');
  m.SetRoleName(0x020000, 0xff000000, long_name.c_str());
  // Index 65 is the second application role. Its 63 bytes and the terminator fill the 64-byte
  // buffer exactly.
  m.RoleAt(count + 1, name, sizeof(name), nullptr);
  EXPECT_EQ(std::strlen(name), 63u);

  m.RemoveGroupRole(0x010000);
  // The second argument is what RoleValue() answers for a role the table lacks, so 5 shows the
  // role is gone.
  EXPECT_EQ(m.RoleValue(0x010000, 5), 5u);
  // 12 bytes are the magic and one entry. False lets an unknown id be appended, which gives a role
  // without a name for the pruning below.
  m.ReadBlob(Entry(kMagic, 0x030000, 0xff000003).data(), 12, false);  // unnamed
  m.PruneRoles();
  EXPECT_EQ(m.RoleValue(0x030000, 5), 5u) << "roles without a name are pruned";
  EXPECT_EQ(m.RoleValue(0x020000, 5), 0xff000000u);
}

TEST(ColorManager, BlobRoundTripRestoresEveryRoleInOrder) {
  ColorManager source;
  source.SetRoleName(0x050000, 0x00f10134, "App");
  source.SetRoleValue(0xf00000, 0xff102030);
  std::vector<uint8_t> blob = source.Blob();
  ASSERT_EQ(int32_t(blob.size()), source.BlobSize());
  // 64 built-in roles and the one added make 65 entries of 8 bytes after the 4-byte magic, 524
  // bytes.
  EXPECT_EQ(blob.size(), 4u + 8u * 65u);

  ColorManager fresh;
  fresh.ReadBlob(blob.data(), int32_t(blob.size()), false);
  // The added role is appended behind the same 64 built-in ones, so the order matches too.
  EXPECT_EQ(Roles(fresh), Roles(source));
  EXPECT_EQ(fresh.ResolveColor(0x050000), source.ResolveColor(0x050000));

  // Known only: an id the table does not hold is not appended.
  ColorManager known;
  known.ReadBlob(blob.data(), int32_t(blob.size()), true);
  EXPECT_EQ(known.CountRoles(), 64);
  // Known ids still take their stored values; the flag holds back appending only.
  EXPECT_EQ(known.RoleValue(0xf00000), 0xff102030u);
}

TEST(ColorManager, ReadsOnlyWholeEntries) {
  // Each blob is its exact size on the heap, so a read past the end is caught.
  ColorManager m;
  std::vector<uint8_t> current = Entry(kMagic, 0x010000, 0xff000001);
  // The tail holds the id of role 0x020000 but no value. The count of 65 below shows that no role
  // was made from it.
  current.insert(current.end(), {0x00, 0x00, 0x02, 0x00});  // 4 bytes of a second entry
  m.ReadBlob(current.data(), int32_t(current.size()), false);
  EXPECT_EQ(m.RoleValue(0x010000), 0xff000001u);
  EXPECT_EQ(m.CountRoles(), 65);

  // Older layout: two whole records and a fragment of a third.
  std::vector<uint8_t> older = {0x00, 0x00, 0xf0, 0x00, 9,    9,    9,    9,    0x11, 0x22,
                                0x33, 0xff, 0x00, 0x00, 0x04, 0x00, 9,    9,    9,    9,
                                0x44, 0x44, 0x44, 0xff, 0x00, 0x00, 0x05, 0x00, 9,    9};
  // A record here is 12 bytes: id, four bytes that do not reach the value, and the colour. 11 22
  // 33 ff reads little-endian as 0xff332211. The 30 bytes hold two records and 6 bytes of a third,
  // whose role 0x050000 is not added.
  m.ReadBlob(older.data(), int32_t(older.size()), false);
  EXPECT_EQ(m.RoleValue(0xf00000), 0xff332211u);
  EXPECT_EQ(m.RoleValue(0x040000), 0xff444444u);
  EXPECT_EQ(m.RoleValue(0x050000, 7), 7u);

  // An entry without group bits ends the table.
  std::vector<uint8_t> ended =
      Entry(Entry(Entry(kMagic, 0x060000, 0xff000006), 0x00ffff, 5), 0x070000, 0xff000007);
  // The entries lie in the order 0x060000, 0x00ffff, 0x070000. The middle one has nothing above
  // bit 15, so reading stops there and the whole entry after it is ignored.
  m.ReadBlob(ended.data(), int32_t(ended.size()), false);
  EXPECT_EQ(m.RoleValue(0x060000), 0xff000006u);
  EXPECT_EQ(m.RoleValue(0x070000, 7), 7u);

  // Tiny and empty inputs.
  const uint8_t three[] = {'V', '4', 'c'};
  // Three bytes are too short even for the magic, and a null pointer is fine with size 0; neither
  // changes the number of roles.
  int32_t before = m.CountRoles();
  m.ReadBlob(std::vector<uint8_t>(three, three + 3).data(), 3, false);
  m.ReadBlob(nullptr, 0, false);
  EXPECT_EQ(m.CountRoles(), before);
}

TEST(ColorManager, StoredTablesAreCapped) {
  ColorManager m;
  std::vector<uint8_t> blob = kMagic;
  // Ids have to be distinct or they would overwrite one role. The low 16 bits of i go into the low
  // word and the rest into the top byte, so i = 0x10000 gives 0x01010000. Moving the blob through
  // Entry() saves copying the growing vector on each turn.
  for (uint32_t i = 0; i < uint32_t(ColorManager::kMaxRoles) + 100; i++)
    blob = Entry(std::move(blob), 0x010000 | (i & 0xffff) | ((i >> 16) << 24), 0xff000000 | i);
  m.ReadBlob(blob.data(), int32_t(blob.size()), false);
  // The built-in roles count toward the cap, and entries beyond it are dropped while the earlier
  // ones stay.
  EXPECT_EQ(m.CountRoles(), ColorManager::kMaxRoles);
}

TEST(ColorManager, BuiltInThemes) {
  ColorManager m;
  // Names match exactly.
  std::vector<Role> before = Roles(m);
  // Case, a trailing space and a null name each make the lookup fail, and a failed load leaves the
  // table as it was.
  EXPECT_FALSE(m.LoadTheme("dark", true));
  EXPECT_FALSE(m.LoadTheme("Dark ", true));
  EXPECT_FALSE(m.LoadTheme(nullptr, true));
  EXPECT_EQ(Roles(m), before);

  EXPECT_EQ(m.RoleValue(0xf00000), 0xff3a3a3au) << "the constructor applies Dark";
  EXPECT_EQ(m.RoleValue(0xeeffff), 2u);
  // From here the themes are loaded over one another in the same manager, so each check must name
  // a role that the theme just loaded sets.
  EXPECT_TRUE(m.LoadTheme("Desert", true));
  EXPECT_EQ(m.RoleValue(0xf00000), 0xffe7e4d8u);
  EXPECT_EQ(m.ResolveColor(0xed0000), 0xff005a99u) << "Desert's border follows its edge role";
  EXPECT_TRUE(m.LoadTheme("Light Blue", true));
  // Light Blue stores a literal for the border, so the stored word itself is compared; Desert's
  // reference had to be resolved first.
  EXPECT_EQ(m.RoleValue(0xed0000), 0xff8cb9edu);
  EXPECT_TRUE(m.LoadTheme("Dark With Orange", true));
  EXPECT_EQ(m.ResolveColor(0xe10000), 0xffff8e00u);
  EXPECT_TRUE(m.LoadTheme("Dark With Green", true));
  EXPECT_EQ(m.RoleValue(0xb00000), 0xff636566u);
  EXPECT_TRUE(m.LoadTheme("Light Grey", true));
  EXPECT_EQ(m.RoleValue(0xb3ffff), 0u);
  // ThemeName() answers null past the last theme, which ends the loop.
  for (int32_t i = 0; ColorManager::ThemeName(i); i++)
    EXPECT_TRUE(m.LoadTheme(ColorManager::ThemeName(i), true)) << ColorManager::ThemeName(i);
  EXPECT_EQ(ColorManager::ThemeName(8), nullptr);
}

TEST(ColorManager, ProgramDefaultResetsApplicationRolesOnly) {
  ColorManager m;
  // The application roles have to exist before the load, as a known-only load skips ids the table
  // lacks. 0xff123456 marks a value that the theme did not touch.
  m.SetRoleName(0x010000, 0xff123456, "Size visualization (bottom bar for files)");
  m.SetRoleName(0x3e0000, 0xff123456, "Info button");
  m.SetRoleName(0x3f0000, 0xff123456, "Folder tree button");
  EXPECT_TRUE(m.LoadTheme("Quorl.Default", true));
  EXPECT_EQ(m.RoleValue(0x010000), 0xff089efdu);
  EXPECT_EQ(m.RoleValue(0x3e0000), 0xff7fc5ffu);
  EXPECT_EQ(m.RoleValue(0x3f0000), 0xff123456u) << "no entry for the folder tree button";
  // 64 built-in roles and the three added above.
  EXPECT_EQ(m.CountRoles(), 67) << "known only appends nothing";
}

TEST(ColorManager, OlderLayoutThemeLeavesItsMissingRoles) {
  ColorManager m;
  const int32_t untouched[] = {0xbb0000, 0xbc0000, 0xbd0000, 0xbe0000, 0xbf0000, 0xa00000,
                               0xa10000, 0xa30000, 0xff0000, 0x87ffff, 0x880000};
  // A marker value shows which roles the theme leaves out: one with an entry in it would lose the
  // marker.
  for (int32_t id : untouched) m.SetRoleValue(id, 0xff010203);
  EXPECT_TRUE(m.LoadTheme("Classic Dark", true));
  for (int32_t id : untouched) EXPECT_EQ(m.RoleValue(id), 0xff010203u) << std::hex << id;
  // Roles that the theme does hold are set as usual, so the load did take effect.
  EXPECT_EQ(m.RoleValue(0xf00000), 0xff1f1f1fu);
  EXPECT_EQ(m.RoleValue(0xb20000), 0xffecececu);
}

TEST(ColorManager, ThemeFileRoundTrip) {
  // The process id in the name keeps test processes that run at the same time off each other's
  // file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("quorl_theme_" + std::to_string(getpid()) + ".QuTheme"))
                         .string();
  ColorManager source;
  source.LoadTheme("Desert", true);
  source.SetRoleName(0x300000, 0xff7fc5ff, "Tab sets button");
  ASSERT_EQ(source.SaveFile(path.c_str()), 0);
  // The file is as long as the blob: there is no header or padding around it.
  EXPECT_EQ(std::filesystem::file_size(path), size_t(source.BlobSize()));

  ColorManager fresh;
  EXPECT_EQ(fresh.LoadFile(path.c_str()), 0);
  std::vector<Role> a = Roles(source), b = Roles(fresh);
  // The loop below indexes both vectors by the size of the first, so unequal sizes have to stop
  // the test here.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) EXPECT_EQ(a[i], b[i]) << i;
  std::filesystem::remove(path);

  // A missing file leaves the table alone.
  std::vector<Role> before = Roles(fresh);
  // A missing file also answers 0, so the result does not tell a caller whether anything was
  // loaded.
  EXPECT_EQ(fresh.LoadFile((path + ".missing").c_str()), 0);
  EXPECT_EQ(Roles(fresh), before);
  EXPECT_EQ(source.SaveFile("/nonexistent-folder/x.QuTheme"), -1);
}

TEST(ColorManager, SettingsRoundTripThroughTheFlatForm) {
  ColorManager source;
  source.SetRoleName(0x200000, 0x00f00000, "MIDI background");
  source.SetRoleValue(0xf10000, 0xff00ff00);
  PMessage settings;
  // Two stale items, so that replacing just the first would leave a count of 2.
  settings.AddMessage("theme", PMessage('old '));
  settings.AddMessage("theme", PMessage('old '));
  source.SaveSettings(&settings);
  EXPECT_EQ(settings.CountName("theme"), 1) << "every old theme item is replaced";

  std::vector<uint8_t> flat(size_t(settings.FlattenedSize()));
  ASSERT_EQ(settings.Flatten(flat.data(), int32_t(flat.size())), kOk);
  PMessage restored;
  ASSERT_EQ(restored.Unflatten(flat.data(), int32_t(flat.size())), kOk);

  // The stored theme wins over the named default: the roles equal the source's, with its changed
  // 0xf10000 and its added role.
  ColorManager fresh(&restored, "Dark");
  EXPECT_EQ(Roles(fresh), Roles(source));
  char name[64];
  // Index 64 is the application role, the first after the built-in ones. Its name has to be given
  // again through SetRoleName().
  fresh.RoleAt(64, name, sizeof(name), nullptr);
  EXPECT_STREQ(name, "") << "ids from stored data come without names";

  // The two older places and a nested theme.
  PMessage theme;
  source.WriteToMessage(theme);
  PMessage manager;
  manager.AddMessage("theme", theme);
  PMessage older;
  // The theme is found here under "ColorManager" > "theme", and in the oldest form below with
  // "Editor" around that.
  older.AddMessage("ColorManager", manager);
  ColorManager from_older;
  EXPECT_EQ(from_older.LoadSettings(&older), 0);
  EXPECT_EQ(Roles(from_older), Roles(source));

  PMessage editor;
  editor.AddMessage("ColorManager", manager);
  PMessage oldest;
  oldest.AddMessage("Editor", editor);
  ColorManager from_oldest;
  EXPECT_EQ(from_oldest.LoadSettings(&oldest), 0);
  EXPECT_EQ(Roles(from_oldest), Roles(source));

  PMessage nested;
  nested.AddMessage("theme", manager);  // "theme" > "theme" > "colormgr"
  ColorManager from_nested;
  EXPECT_EQ(from_nested.LoadSettings(&nested), 0);
  EXPECT_EQ(Roles(from_nested), Roles(source));

  PMessage empty;
  // Settings without a theme and a null message both answer -1, which tells them from a successful
  // load.
  EXPECT_EQ(from_nested.LoadSettings(&empty), -1);
  EXPECT_EQ(from_nested.LoadSettings(nullptr), -1);
}

TEST(ColorManager, ProcessWideInstance) {
  while (ColorManager::Current()) ColorManager::Shutdown(nullptr);
  PMessage settings;
  // Init() counts its callers. The loop above first releases what earlier tests may have left, or
  // the counts below would be off. The second call gives no settings and only adds a hold on the
  // same manager.
  ColorManager::Init(&settings, "Dark");
  ColorManager::Init(nullptr, nullptr);
  ColorManager* manager = ColorManager::Current();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(ColorManager::Instance(), manager);
  EXPECT_EQ(ResolveColorWord(0xff0000), 0xffccccccu) << "the rasteriser resolves through it";
  manager->SetRoleValue(0xf10000, 0xff010101);

  // Shutdown() answers how many holds are left: 1 here, then 0 at the next call, which writes the
  // theme and clears the current manager.
  EXPECT_EQ(ColorManager::Shutdown(nullptr), 1) << "a null message writes nothing but releases";
  EXPECT_EQ(settings.CountName("theme"), 0);
  EXPECT_EQ(ColorManager::Shutdown(&settings), 0);
  EXPECT_EQ(ColorManager::Current(), nullptr);
  EXPECT_EQ(ResolveColorWord(0xff0000), 0xff0000u) << "no manager: references unchanged";
  EXPECT_EQ(settings.CountName("theme"), 1);

  ColorManager::Init(&settings, "Dark");
  // The value comes from the settings just written, not from the Dark theme also named in Init().
  EXPECT_EQ(ColorManager::Current()->RoleValue(0xf10000), 0xff010101u);
  EXPECT_EQ(ColorManager::Shutdown(nullptr), 0);
}

// A window drawing its last frame at quit may hold the manager it read
// before the application shut it down: what it holds stays readable.
TEST(ColorManager, AManagerReadBeforeShutdownStaysReadable) {
  while (ColorManager::Current()) ColorManager::Shutdown(nullptr);
  ColorManager::Init(nullptr, "Dark");
  ColorManager* held = ColorManager::Current();
  ASSERT_NE(held, nullptr);
  const uint32_t before = held->RoleValue(kRoleWindowBackground);
  EXPECT_EQ(ColorManager::Shutdown(nullptr), 0);
  EXPECT_EQ(ColorManager::Current(), nullptr);
  // Shutdown() ends the manager's role as the current one, not its life, so the old pointer can
  // still be read.
  EXPECT_EQ(held->RoleValue(kRoleWindowBackground), before);

  // With no current manager, Instance() makes one.
  ColorManager* on_demand = ColorManager::Instance();
  ColorManager::Init(nullptr, "Dark");  // replaces the one made on demand
  EXPECT_NE(ColorManager::Current(), on_demand);
  EXPECT_EQ(on_demand->RoleValue(kRoleWindowBackground), before);
  // The answer is 0 after a single Init(), so the manager made on demand did not count as a hold.
  EXPECT_EQ(ColorManager::Shutdown(nullptr), 0);
}
