#include "extractors/SvgDrawingCost.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graphics/codecs/ImageDecoding.h"

// Named, so that its helpers meet no others where sources are built together.
namespace svg_cost {
namespace {

// A mask, a filter primitive, a pattern tile or an embedded image is drawn on
// a surface of its own and composed back: about as much work as this many
// small shapes at a thumbnail's size.
constexpr int64_t kLayerCost = 20;
// Documents embedded as data: images inside embedded documents, this deep.
constexpr int kMostNesting = 3;
constexpr int kMostEntityDepth = 16;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameChar(char c) {
  return c != 0 && !IsBlank(c) && c != '=' && c != '>' && c != '/' && c != '<';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(tolower(static_cast<unsigned char>(c)));
  return out;
}

// Paint servers and markers inherit from the element that draws; these are
// their slots in a drawing context.
enum Slot { kFill, kStroke, kMarkerStart, kMarkerMid, kMarkerEnd, kSlots };

struct Refs {
  std::array<bool, kSlots> set{};
  std::array<std::vector<std::string>, kSlots> slot;
  std::vector<std::string> layers;  // masks, clip paths, filters: not inherited
};

struct Element {
  int32_t parent = -1;
  std::string name;  // local name, without a prefix
  std::string id;
  std::vector<std::string> classes;
  // Every href the element carries: which one the renderer takes when there
  // are several is its own business, so each counts.
  std::vector<std::string> hrefs;
  Refs refs;
  int64_t vertices = 0;  // where markers may stand, for shapes that take them
};

struct CssRule {
  std::string tag;  // empty for any
  std::vector<std::string> ids, classes;
  Refs refs;
};

struct Document {
  std::vector<Element> elements;
  std::vector<CssRule> rules;
  bool unknowable = false;
};

// The targets of the url(#id) references in a property's value. A url into a
// data: document cannot be followed here, so it makes the cost unknowable;
// one to another file never loads.
void UrlTargets(std::string_view value, std::vector<std::string>* out, bool* unknowable) {
  size_t at = 0;
  while ((at = value.find("url(", at)) != std::string_view::npos) {
    at += 4;
    while (at < value.size() && (IsBlank(value[at]) || value[at] == '"' || value[at] == '\'')) at++;
    if (StartsWithNoCase(value.substr(at), "data:")) {
      *unknowable = true;
      return;
    }
    if (at >= value.size() || value[at] != '#') continue;
    const size_t begin = ++at;
    while (at < value.size() && value[at] != ')' && value[at] != '"' && value[at] != '\'' &&
           !IsBlank(value[at]))
      at++;
    if (at > begin) out->emplace_back(value.substr(begin, at - begin));
  }
}

void AddProperty(std::string_view name, std::string_view value, Refs* refs, bool* unknowable) {
  const std::string property = Lower(Trimmed(name));
  auto slot = [&](Slot s) {
    refs->set[s] = true;
    UrlTargets(value, &refs->slot[s], unknowable);
  };
  if (property == "fill") {
    slot(kFill);
  } else if (property == "stroke") {
    slot(kStroke);
  } else if (property == "marker-start") {
    slot(kMarkerStart);
  } else if (property == "marker-mid") {
    slot(kMarkerMid);
  } else if (property == "marker-end") {
    slot(kMarkerEnd);
  } else if (property == "marker") {
    slot(kMarkerStart), slot(kMarkerMid), slot(kMarkerEnd);
  } else if (property == "mask" || property == "clip-path" || property == "filter") {
    UrlTargets(value, &refs->layers, unknowable);
  }
}

// "name: value; name: value" of a style attribute or a style sheet's rule.
void AddDeclarations(std::string_view text, Refs* refs, bool* unknowable) {
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view declaration = text.substr(0, end);
    const size_t colon = declaration.find(':');
    if (colon != std::string_view::npos)
      AddProperty(declaration.substr(0, colon), declaration.substr(colon + 1), refs, unknowable);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// How many references a rule's declarations carry.
int64_t RefCount(const Refs& refs) {
  int64_t count = int64_t(refs.layers.size());
  for (const auto& slot : refs.slot) count += int64_t(slot.size());
  return count;
}

void MergeRefs(const Refs& from, Refs* into) {
  for (int s = 0; s < kSlots; s++) {
    into->set[s] = into->set[s] || from.set[s];
    into->slot[s].insert(into->slot[s].end(), from.slot[s].begin(), from.slot[s].end());
  }
  into->layers.insert(into->layers.end(), from.layers.begin(), from.layers.end());
}

// A rule matches at least the elements its selector's last compound names by
// tag, id and classes: what else the selector asks (ancestors, attributes,
// pseudo-classes) only narrows that.
void AddRule(std::string_view selector, const Refs& refs, Document* doc) {
  selector = Trimmed(selector);
  size_t start = selector.size();
  while (start > 0 && !IsBlank(selector[start - 1]) && selector[start - 1] != '>' &&
         selector[start - 1] != '+' && selector[start - 1] != '~')
    start--;
  const std::string_view compound = selector.substr(start);
  CssRule rule;
  rule.refs = refs;
  size_t at = 0;
  auto word = [&] {
    const size_t begin = at;
    while (at < compound.size() && (isalnum(static_cast<unsigned char>(compound[at])) ||
                                    compound[at] == '-' || compound[at] == '_'))
      at++;
    return std::string(compound.substr(begin, at - begin));
  };
  if (at < compound.size() && compound[at] == '*') at++;
  rule.tag = word();
  const size_t prefix = rule.tag.find('|');
  if (prefix != std::string::npos) rule.tag.erase(0, prefix + 1);
  while (at < compound.size()) {
    const char c = compound[at++];
    if (c == '#') {
      rule.ids.push_back(word());
    } else if (c == '.') {
      rule.classes.push_back(word());
    } else if (c == '[') {
      const size_t close = compound.find(']', at);
      at = close == std::string_view::npos ? compound.size() : close + 1;
    }
  }
  doc->rules.push_back(std::move(rule));
}

void ParseStyleSheet(std::string_view css, Document* doc) {
  std::string text;
  // Comments out first: they may hold any of the characters that follow.
  for (size_t at = 0; at < css.size();) {
    const size_t open = css.find("/*", at);
    text.append(css.substr(at, open == std::string_view::npos ? css.size() - at : open - at));
    if (open == std::string_view::npos) break;
    const size_t close = css.find("*/", open + 2);
    at = close == std::string_view::npos ? css.size() : close + 2;
  }
  size_t start = 0;
  for (size_t at = 0; at < text.size(); at++) {
    const char c = text[at];
    if (c == ';' || c == '}') {
      const std::string_view statement = Trimmed(std::string_view(text).substr(start, at - start));
      // An import may bring rules from a data: address, which the count cannot see.
      if (StartsWithNoCase(statement, "@import") &&
          Lower(statement).find("data:") != std::string::npos)
        doc->unknowable = true;
      start = at + 1;
    } else if (c == '{') {
      const std::string_view prelude = Trimmed(std::string_view(text).substr(start, at - start));
      start = at + 1;
      // A grouping rule (@media, @supports) holds rules: read on inside it.
      if (!prelude.empty() && prelude[0] == '@') continue;
      const size_t close = std::min(text.find('}', at), text.size());
      Refs refs;
      AddDeclarations(std::string_view(text).substr(at + 1, close - at - 1), &refs,
                      &doc->unknowable);
      bool any = false;
      for (const auto& targets : refs.slot) any = any || !targets.empty();
      if (any || !refs.layers.empty()) {
        std::string_view list = prelude;
        while (!list.empty()) {
          const size_t comma = std::min(list.find(','), list.size());
          AddRule(list.substr(0, comma), refs, doc);
          list.remove_prefix(std::min(comma + 1, list.size()));
        }
      }
      at = close;
      start = close + 1;
    }
  }
}

// Numbers and commands in path data or a point list: a bound on the vertices
// a marker may stand at (a closing command makes one without a number).
int64_t CountVertices(std::string_view data) {
  int64_t count = 0;
  size_t at = 0;
  const auto digit = [&](size_t i) { return i < data.size() && data[i] >= '0' && data[i] <= '9'; };
  while (at < data.size()) {
    const char c = data[at];
    if (digit(at) || c == '.') {
      while (digit(at)) at++;
      if (at < data.size() && data[at] == '.') {
        at++;
        while (digit(at)) at++;
      }
      if (at < data.size() && (data[at] == 'e' || data[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < data.size() && (data[exponent] == '+' || data[exponent] == '-')) exponent++;
        if (digit(exponent)) {
          at = exponent;
          while (digit(at)) at++;
        }
      }
      count++;
    } else {
      if (isalpha(static_cast<unsigned char>(c))) count++;
      at++;
    }
  }
  return count + 1;
}

bool IsHexDigit(char c) {
  return isxdigit(static_cast<unsigned char>(c)) != 0;
}

int HexValue(char c) {
  return c <= '9' ? c - '0' : (tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// The bytes of a data: address ("data:[type][;base64],payload").
std::string DataPayload(std::string_view address) {
  const size_t comma = address.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string header = Lower(address.substr(0, comma));
  const std::string_view payload = address.substr(comma + 1);
  std::string out;
  if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0) {
    uint32_t bits = 0;
    int held = 0;
    for (const char c : payload) {
      int v;
      if (c >= 'A' && c <= 'Z') {
        v = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
        v = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
        v = c - '0' + 52;
      } else if (c == '+' || c == '-') {
        v = 62;
      } else if (c == '/' || c == '_') {
        v = 63;
      } else {
        continue;
      }
      bits = (bits << 6) | uint32_t(v);
      held += 6;
      if (held >= 8) {
        held -= 8;
        out.push_back(char((bits >> held) & 0xFF));
      }
    }
    return out;
  }
  for (size_t i = 0; i < payload.size(); i++) {
    if (payload[i] == '%' && i + 2 < payload.size() && IsHexDigit(payload[i + 1]) &&
        IsHexDigit(payload[i + 2])) {
      out.push_back(char(HexValue(payload[i + 1]) * 16 + HexValue(payload[i + 2])));
      i += 2;
    } else {
      out.push_back(payload[i]);
    }
  }
  return out;
}

// The general entities of the document's internal subset expanded into
// `out`; false when the document cannot be bounded (parameter entities,
// entities nested too deep or growing the text beyond bounds). `expanded`
// is false, and `out` untouched, when the document declares none.
bool ExpandEntities(const char* text, size_t n, std::string* out, bool* expanded) {
  *expanded = false;
  const char* doctype = static_cast<const char*>(memmem(text, n, "<!DOCTYPE", 9));
  if (!doctype) return true;
  const size_t begin = size_t(doctype - text);
  const size_t end = SvgDoctypeEnd(text, n, begin);
  std::map<std::string, std::string, std::less<>> entities;
  for (size_t at = begin; at < end;) {
    const char* found = static_cast<const char*>(memmem(text + at, end - at, "<!ENTITY", 8));
    if (!found) break;
    at = size_t(found - text) + 8;
    while (at < end && IsBlank(text[at])) at++;
    if (at < end && text[at] == '%') return false;
    const size_t name_begin = at;
    while (at < end && IsNameChar(text[at]) && text[at] != '"' && text[at] != '\'') at++;
    const std::string name(text + name_begin, at - name_begin);
    while (at < end && IsBlank(text[at])) at++;
    std::string value;  // an external entity never loads: it stands for nothing
    if (at < end && (text[at] == '"' || text[at] == '\'')) {
      const char* close = static_cast<const char*>(memchr(text + at + 1, text[at], end - at - 1));
      if (!close) return false;
      const std::string_view literal(text + at + 1, size_t(close - text) - at - 1);
      at = size_t(close - text) + 1;
      // Character references are replaced where the entity is declared, so
      // "&#60;" in a value is markup where the entity is used.
      for (size_t i = 0; i < literal.size(); i++) {
        if (literal.compare(i, 2, "&#") == 0) {
          const size_t semicolon = literal.find(';', i);
          if (semicolon != std::string_view::npos) {
            const bool hex = i + 2 < literal.size() && (literal[i + 2] | 0x20) == 'x';
            const std::string digits(literal.substr(i + 2 + hex, semicolon - i - 2 - hex));
            const long code = strtol(digits.c_str(), nullptr, hex ? 16 : 10);
            if (code > 0 && code < 128 && !digits.empty()) {
              value.push_back(char(code));
              i = semicolon;
              continue;
            }
          }
        }
        value.push_back(literal[i]);
      }
    }
    if (!name.empty()) entities.emplace(name, std::move(value));  // the first one counts
  }
  if (entities.empty()) return true;
  const size_t most = n * kSvgEntityGrowth + kSvgEntityExtraBytes;
  std::string result(text, end);
  // Each level an entity's text and where its reading stands.
  std::vector<std::pair<std::string_view, size_t>> reading = {
      {std::string_view(text + end, n - end), 0}};
  while (!reading.empty()) {
    auto& [source, at] = reading.back();
    if (at >= source.size()) {
      reading.pop_back();
      continue;
    }
    const size_t amp = std::min(source.find('&', at), source.size());
    result.append(source.substr(at, amp - at));
    at = amp;
    if (result.size() > most) return false;
    if (at >= source.size()) continue;
    const size_t semicolon = source.find(';', at);
    const auto entity = semicolon == std::string_view::npos
                            ? entities.end()
                            : entities.find(source.substr(at + 1, semicolon - at - 1));
    if (entity == entities.end()) {
      result.push_back('&');
      at++;
      continue;
    }
    at = semicolon + 1;
    if (reading.size() > size_t(kMostEntityDepth)) return false;
    reading.emplace_back(entity->second, 0);
  }
  *out = std::move(result);
  *expanded = true;
  return true;
}

// The elements of a document, with what they refer to; `doc->unknowable`
// for what the count cannot follow.
void ReadDocument(const char* text, size_t n, Document* doc) {
  std::vector<int32_t> open;
  std::string style_text;
  int32_t in_style = -1;
  size_t at = 0;
  const auto skip_past = [&](const char* close) {
    const char* found = static_cast<const char*>(memmem(text + at, n - at, close, strlen(close)));
    const size_t to = found ? size_t(found - text) + strlen(close) : n;
    return to;
  };
  while (at < n) {
    const char* lt = static_cast<const char*>(memchr(text + at, '<', n - at));
    const size_t next = lt ? size_t(lt - text) : n;
    if (in_style >= 0) style_text.append(text + at, next - at);
    if (!lt) break;
    at = next;
    const auto starts = [&](const char* prefix) {
      return n - at >= strlen(prefix) && memcmp(text + at, prefix, strlen(prefix)) == 0;
    };
    if (starts("<!--")) {
      at = skip_past("-->");
    } else if (starts("<![CDATA[")) {
      const size_t to = skip_past("]]>");
      if (in_style >= 0) style_text.append(text + at + 9, std::max(to, at + 12) - at - 12);
      at = to;
    } else if (starts("<?")) {
      const size_t to = skip_past("?>");
      // A style sheet linked from a data: address cannot be seen here.
      const std::string instruction = Lower(std::string_view(text + at, to - at));
      if (instruction.compare(0, 16, "<?xml-stylesheet") == 0 &&
          instruction.find("data:") != std::string::npos)
        doc->unknowable = true;
      at = to;
    } else if (starts("<!")) {
      at = SvgDoctypeEnd(text, n, at);
    } else if (starts("</")) {
      if (!open.empty()) {
        if (open.back() == in_style) {
          ParseStyleSheet(style_text, doc);
          style_text.clear();
          in_style = -1;
        }
        open.pop_back();
      }
      at = skip_past(">");
    } else {
      Element element;
      element.parent = open.empty() ? -1 : open.back();
      size_t end = at + 1;
      while (end < n && IsNameChar(text[end])) end++;
      const std::string qualified(text + at + 1, end - at - 1);
      const size_t colon = qualified.rfind(':');
      element.name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
      // An XInclude brings in another document, which the count cannot see.
      if (element.name == "include") doc->unknowable = true;
      at = end;
      bool closed = false;
      std::string style;
      while (at < n) {
        while (at < n && IsBlank(text[at])) at++;
        if (at >= n) break;
        if (text[at] == '>') {
          at++;
          break;
        }
        if (text[at] == '/') {
          closed = true;
          at++;
          continue;
        }
        const size_t begin = at;
        while (at < n && IsNameChar(text[at])) at++;
        if (at == begin) {
          at++;
          continue;
        }
        const std::string attribute(text + begin, at - begin);
        while (at < n && IsBlank(text[at])) at++;
        if (at >= n || text[at] != '=') continue;
        at++;
        while (at < n && IsBlank(text[at])) at++;
        if (at >= n || (text[at] != '"' && text[at] != '\'')) continue;
        const char* close = static_cast<const char*>(memchr(text + at + 1, text[at], n - at - 1));
        if (!close) {
          at = n;
          break;
        }
        const std::string_view value(text + at + 1, size_t(close - text) - at - 1);
        at = size_t(close - text) + 1;
        // Any prefix may be bound to the xlink namespace, and counting one
        // that is not only counts more.
        const bool href =
            attribute == "href" ||
            (attribute.size() > 5 && attribute.compare(attribute.size() - 5, 5, ":href") == 0);
        if (attribute == "id") {
          element.id = value;
        } else if (attribute == "class") {
          std::string_view list = value;
          while (!(list = Trimmed(list)).empty()) {
            size_t word = 0;
            while (word < list.size() && !IsBlank(list[word])) word++;
            element.classes.emplace_back(list.substr(0, word));
            list.remove_prefix(word);
          }
        } else if (href) {
          element.hrefs.emplace_back(value);
        } else if (attribute == "style") {
          style = value;
        } else if (attribute == "d" || attribute == "points") {
          element.vertices = CountVertices(value);
        } else {
          AddProperty(attribute, value, &element.refs, &doc->unknowable);
        }
      }
      if (element.name == "line") element.vertices = 2;
      AddDeclarations(style, &element.refs, &doc->unknowable);
      doc->elements.push_back(std::move(element));
      if (!closed) {
        open.push_back(int32_t(doc->elements.size() - 1));
        if (doc->elements.back().name == "style") in_style = open.back();
      }
    }
  }
  if (in_style >= 0) ParseStyleSheet(style_text, doc);
}

bool Contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

int64_t CostAt(const char* text, size_t n, int64_t limit, int depth, int64_t* steps);

// What one document costs, the work it took added to `steps`.
class CostCounter {
 public:
  // `bytes`: the document's size, which bounds the work its style sheet
  // may take.
  CostCounter(Document& doc, size_t bytes, int64_t limit, int depth, int64_t* steps)
      : doc_(doc),
        bytes_(bytes),
        cap_(limit < INT64_MAX ? limit + 1 : limit),
        depth_(depth),
        steps_(*steps) {}

  int64_t Count() {
    if (doc_.unknowable || !Resolve()) return cap_;
    int64_t total = 0;
    for (size_t root = 0; root < doc_.elements.size(); root++) {
      if (doc_.elements[root].parent >= 0) continue;
      total = Add(total, Visit(int32_t(root), doc_context_[root]));
      if (total >= cap_) return cap_;
    }
    return total;
  }

 private:
  using Context = std::array<std::vector<int32_t>, kSlots>;
  struct Edge {
    int32_t to;
    int32_t context;
    int64_t times;
  };
  struct Resolved {
    std::array<bool, kSlots> set{};
    Context slot;
    std::vector<int32_t> layers;
    std::vector<int32_t> targets;
  };

  int64_t Add(int64_t a, int64_t b) const { return std::min(cap_, a + b); }
  int64_t Times(int64_t a, int64_t times) const {
    if (a == 0 || times == 0) return 0;
    return a > cap_ / times ? cap_ : std::min(cap_, a * times);
  }

  int32_t Intern(const Context& context) {
    const auto found = contexts_.find(context);
    if (found != contexts_.end()) return found->second;
    const int32_t id = int32_t(context_list_.size());
    context_list_.push_back(context);
    contexts_.emplace(context, id);
    return id;
  }

  // The context an element draws its content in: its own settings over what
  // it inherits.
  int32_t Derive(int32_t element, int32_t inherited) {
    const Resolved& r = resolved_[size_t(element)];
    bool own = false;
    for (bool s : r.set) own = own || s;
    if (!own) return inherited;
    Context context = context_list_[size_t(inherited)];
    for (int s = 0; s < kSlots; s++)
      if (r.set[s]) context[s] = r.slot[s];
    return Intern(context);
  }

  // False when matching the style sheet's rules to the elements would take
  // more than the document's size allows (rules that each name many
  // elements): its cost is then not known.
  bool Resolve() {
    auto& elements = doc_.elements;
    const int64_t matching_budget = kSvgCostStepsPerByte * int64_t(bytes_);
    int64_t matching = 0;
    std::unordered_map<std::string, int32_t> ids;
    for (int32_t i = int32_t(elements.size()) - 1; i >= 0; i--)
      if (!elements[size_t(i)].id.empty()) ids[elements[size_t(i)].id] = i;
    // Style sheet rules by what they name first, so each element looks at
    // the rules that may match it.
    std::unordered_map<std::string, std::vector<const CssRule*>> by_id, by_class, by_tag;
    std::vector<const CssRule*> any;
    for (const CssRule& rule : doc_.rules) {
      if (!rule.ids.empty()) {
        by_id[rule.ids[0]].push_back(&rule);
      } else if (!rule.classes.empty()) {
        by_class[rule.classes[0]].push_back(&rule);
      } else if (!rule.tag.empty()) {
        by_tag[rule.tag].push_back(&rule);
      } else {
        any.push_back(&rule);
      }
    }
    const auto lookup = [&](const std::string& name) {
      const auto found = ids.find(name);
      return found == ids.end() ? -1 : found->second;
    };
    resolved_.resize(elements.size());
    for (size_t i = 0; i < elements.size(); i++) {
      Element& e = elements[i];
      const auto apply = [&](const std::vector<const CssRule*>& rules) {
        for (const CssRule* rule : rules) {
          if (++matching > matching_budget) return;
          steps_++;
          bool match = rule->tag.empty() || rule->tag == e.name;
          for (const std::string& id : rule->ids) match = match && id == e.id;
          for (const std::string& c : rule->classes) match = match && Contains(e.classes, c);
          if (!match) continue;
          MergeRefs(rule->refs, &e.refs);
          matching += RefCount(rule->refs);
        }
      };
      if (!doc_.rules.empty()) {
        if (!e.id.empty()) {
          const auto found = by_id.find(e.id);
          if (found != by_id.end()) apply(found->second);
        }
        for (const std::string& c : e.classes) {
          const auto found = by_class.find(c);
          if (found != by_class.end()) apply(found->second);
        }
        const auto tag = by_tag.find(e.name);
        if (tag != by_tag.end()) apply(tag->second);
        apply(any);
        if (matching > matching_budget) return false;
      }
      Resolved& r = resolved_[i];
      for (int s = 0; s < kSlots; s++) {
        r.set[s] = e.refs.set[s];
        // Once each, in the order first named: rules may name a target many times.
        std::unordered_set<int32_t> named;
        for (const std::string& name : e.refs.slot[s]) {
          const int32_t to = lookup(name);
          if (to >= 0 && named.insert(to).second) r.slot[s].push_back(to);
        }
      }
      for (const std::string& name : e.refs.layers) {
        const int32_t to = lookup(name);
        if (to >= 0) r.layers.push_back(to);
      }
      for (const std::string& href : e.hrefs) {
        const int32_t to = href.size() > 1 && href[0] == '#' ? lookup(href.substr(1)) : -1;
        if (to >= 0) r.targets.push_back(to);
      }
    }
    context_list_.clear();
    Intern(Context{});
    doc_context_.resize(elements.size());
    for (size_t i = 0; i < elements.size(); i++) {
      const int32_t parent = elements[i].parent;
      doc_context_[i] = parent < 0 ? 0 : Derive(parent, doc_context_[size_t(parent)]);
    }
    return true;
  }

  static bool Has(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  }

  static bool IsShape(const std::string& name) {
    return name == "path" || name == "rect" || name == "circle" || name == "ellipse" ||
           name == "line" || name == "polyline" || name == "polygon" || name == "text";
  }
  static bool TakesMarkers(const std::string& name) {
    return name == "path" || name == "line" || name == "polyline" || name == "polygon";
  }

  // A picture embedded as a data: image, as the door every picture file goes
  // through judges it: one past its limits of size or decoding memory costs
  // past any limit. The drawing library decodes it with a loader of its own,
  // which also takes formats that door does not know, and fails on damaged
  // ones as fast as it does: those cost a layer, and what they take is
  // bounded where the drawing runs.
  int64_t PictureCost(const std::string& bytes) const {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    const int32_t format = SniffImageFormat(data, size);
    if (format == 0) return kLayerCost;
    int64_t w = 0, h = 0;
    ImageHeader header;
    if (ReadImageHeader(data, size, true, &header)) {
      w = header.width;
      h = header.height;
    } else if (format == kImagePng && size >= 24 && memcmp(data + 12, "IHDR", 4) == 0) {
      // The decoder's header reader refuses a PNG of more than a gigabyte of
      // samples, which the library's loader tries.
      const auto be32 = [](const uint8_t* p) {
        return int64_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
      };
      w = be32(data + 16);
      h = be32(data + 20);
    } else {
      return kLayerCost;
    }
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) return cap_;
    return ImageDecodeCost(data, size, 4) > kImageDecodeBudget ? cap_ : kLayerCost;
  }

  // A document embedded as a data: image: its own cost when it is an SVG.
  int64_t EmbeddedCost(const std::string& address) {
    const std::string bytes = DataPayload(address);
    steps_ += int64_t(bytes.size() / 64);
    // A compressed document is drawn too, unseen by the count.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B) return cap_;
    if (Lower(bytes).find("<svg") == std::string::npos) return PictureCost(bytes);
    if (depth_ + 1 >= kMostNesting) return cap_;
    return Add(kLayerCost, CostAt(bytes.data(), bytes.size(), cap_ - 1, depth_ + 1, &steps_));
  }

  // The element's embedded documents, counted once: an image drawn in many
  // contexts draws the same documents in each, and decoding them again for
  // each would make the count's work grow with the references.
  int64_t EmbeddedCosts(int32_t element) {
    const auto known = embedded_.find(element);
    if (known != embedded_.end()) return known->second;
    int64_t cost = 0;
    for (const std::string& href : doc_.elements[size_t(element)].hrefs)
      if (StartsWithNoCase(href, "data:")) cost = Add(cost, EmbeddedCost(href));
    embedded_[element] = cost;
    return cost;
  }

  // What the element adds of its own, and the elements it makes drawn, each
  // in the context it is drawn in and as many times as it is.
  int64_t Expand(int32_t element, int32_t context, std::vector<Edge>* edges) {
    const Element& e = doc_.elements[size_t(element)];
    const Resolved& r = resolved_[size_t(element)];
    const int32_t here = Derive(element, context);
    int64_t own = 1;
    for (const int32_t child : children_[size_t(element)]) edges->push_back({child, here, 1});
    const auto resource = [&](int32_t to, int64_t times) {
      edges->push_back({to, doc_context_[size_t(to)], times});
    };
    const bool image = e.name == "image" || e.name == "feImage";
    const bool follows = e.name == "use" || e.name == "feImage" || e.name == "pattern" ||
                         e.name == "linearGradient" || e.name == "radialGradient" ||
                         e.name == "filter";
    if (image) {
      own = Add(own, EmbeddedCosts(element));
    } else if (follows) {
      for (const std::string& href : e.hrefs)
        if (StartsWithNoCase(href, "data:")) return cap_;  // an element of another document
    }
    for (const int32_t to : r.targets) {
      if (e.name == "use") {
        edges->push_back({to, here, 1});
      } else if (follows) {
        resource(to, 1);
      }
    }
    if (e.name.compare(0, 2, "fe") == 0 || e.name == "pattern") own = Add(own, kLayerCost);
    for (const int32_t layer : r.layers) {
      own = Add(own, kLayerCost);
      resource(layer, 1);
    }
    if (IsShape(e.name)) {
      const Context& paints = context_list_[size_t(here)];
      for (const int s : {kFill, kStroke})
        for (const int32_t paint : paints[s]) resource(paint, 1);
      if (TakesMarkers(e.name)) {
        for (const int32_t marker : paints[kMarkerStart]) resource(marker, 1);
        for (const int32_t marker : paints[kMarkerEnd]) resource(marker, 1);
        for (const int32_t marker : paints[kMarkerMid]) resource(marker, e.vertices);
      }
    }
    return own;
  }

  // The cost of an element drawn in a context, each pair counted once and
  // kept, without recursion (documents nest deep). A pair met again while
  // it is being counted (a cycle) counts nothing, as the renderer draws
  // nothing for it.
  int64_t Visit(int32_t start, int32_t start_context) {
    if (children_.empty()) {
      children_.resize(doc_.elements.size());
      for (size_t i = 0; i < doc_.elements.size(); i++)
        if (doc_.elements[i].parent >= 0)
          children_[size_t(doc_.elements[i].parent)].push_back(int32_t(i));
    }
    struct Frame {
      uint64_t key;
      int64_t times;
      std::vector<Edge> edges;
      size_t next = 0;
      int64_t sum = 0;
    };
    constexpr int64_t kBeingCounted = -1;
    const auto key_of = [](int32_t element, int32_t context) {
      return uint64_t(uint32_t(element)) << 32 | uint32_t(context);
    };
    std::vector<Frame> stack;
    const auto push = [&](int32_t element, int32_t context, int64_t times) {
      Frame frame{key_of(element, context), times, {}};
      frame.sum = Expand(element, context, &frame.edges);
      cost_[frame.key] = kBeingCounted;
      stack.push_back(std::move(frame));
    };
    const uint64_t start_key = key_of(start, start_context);
    const auto known = cost_.find(start_key);
    if (known != cost_.end()) return std::max<int64_t>(known->second, 0);
    push(start, start_context, 1);
    int64_t result = 0;
    while (!stack.empty()) {
      steps_++;
      Frame& frame = stack.back();
      // Every partial sum is part of the total: once one reaches the cap,
      // so has the document.
      if (frame.sum >= cap_) return cap_;
      if (frame.next < frame.edges.size()) {
        const Edge edge = frame.edges[frame.next++];
        const auto found = cost_.find(key_of(edge.to, edge.context));
        if (found == cost_.end()) {
          push(edge.to, edge.context, edge.times);
        } else if (found->second != kBeingCounted) {
          frame.sum = Add(frame.sum, Times(found->second, edge.times));
        }
        continue;
      }
      const int64_t done = frame.sum;
      const int64_t times = frame.times;
      cost_[frame.key] = done;
      stack.pop_back();
      if (stack.empty()) {
        result = done;
      } else {
        stack.back().sum = Add(stack.back().sum, Times(done, times));
      }
    }
    return result;
  }

  Document& doc_;
  const size_t bytes_;
  const int64_t cap_;
  const int depth_;
  int64_t& steps_;
  std::vector<Resolved> resolved_;
  std::vector<std::vector<int32_t>> children_;
  std::map<Context, int32_t> contexts_;
  std::vector<Context> context_list_;
  std::vector<int32_t> doc_context_;
  std::unordered_map<uint64_t, int64_t> cost_;
  std::unordered_map<int32_t, int64_t> embedded_;
};

int64_t CostAt(const char* text, size_t n, int64_t limit, int depth, int64_t* steps) {
  const int64_t cap = limit < INT64_MAX ? limit + 1 : limit;
  std::string expanded_text;
  bool expanded = false;
  if (!ExpandEntities(text, n, &expanded_text, &expanded)) return cap;
  if (expanded) {
    text = expanded_text.data();
    n = expanded_text.size();
  }
  Document doc;
  ReadDocument(text, n, &doc);
  *steps += int64_t(doc.elements.size());
  return CostCounter(doc, n, limit, depth, steps).Count();
}

}  // namespace
}  // namespace svg_cost

size_t SvgDoctypeEnd(const char* text, size_t n, size_t at) {
  int depth = 0;
  char quote = 0;
  for (at += 2; at < n; at++) {
    const char c = text[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      depth++;
    } else if (c == ']') {
      depth--;
    } else if (c == '>' && depth <= 0) {
      return at + 1;
    }
  }
  return n;
}

int64_t SvgDrawingCost(const char* text, size_t length, int64_t limit, int64_t* steps) {
  int64_t taken = 0;
  const int64_t cost = svg_cost::CostAt(text, length, limit, 0, &taken);
  if (steps) *steps = taken;
  return cost;
}
