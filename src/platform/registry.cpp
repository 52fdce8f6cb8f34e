#include "zpdb/platform/registry.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <sstream>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

TRegisterRCF _RcfGlobals;

TRcfX& RcfX() {
  static TRcfX settings;
  return settings;
}

namespace {

// Largest settings file read (a settings file is a few hundred bytes).
constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;
constexpr std::size_t kMaxLanguageName = 32;

struct RegistryState {
  Text fileName;
  bool writeBack = false;
  bool readCleanly = false;  // the file was absent or read without problems
};

RegistryState& state() {
  static RegistryState instance;
  return instance;
}

class SettingsReader {
 public:
  SettingsReader(const pugi::xml_node& root, const Text& file, std::vector<Text>& problems)
      : root_(root), file_(file), problems_(problems) {}

  template <class Setter>
  void integer(const char* name, int min, int max, Setter set) {
    const pugi::xml_node node = root_.child(name);
    if (!node) return;
    const std::string text = trimmed(node.text().get());
    int value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value < min ||
        value > max) {
      bad(name, text);
      return;
    }
    set(value);
  }

  template <class Setter>
  void boolean(const char* name, Setter set) {
    const pugi::xml_node node = root_.child(name);
    if (node) booleanText(name, node.text().get(), set);
  }

  template <class Setter>
  void booleanText(const char* name, const char* raw, Setter set) {
    const std::string text = trimmed(raw);
    const Text t = fromUtf8(text);
    if (t == u"1" || SameText(t, u"true") || SameText(t, u"yes"))
      set(true);
    else if (t == u"0" || SameText(t, u"false") || SameText(t, u"no"))
      set(false);
    else
      bad(name, text);
  }

  template <class Setter>
  void text(const char* name, Setter set) {
    const pugi::xml_node node = root_.child(name);
    if (node) set(Trim(fromUtf8(node.text().get())));
  }

  void bad(const char* name, const std::string& value) {
    problems_.push_back(MLDBGetMessage("Registry.Init.BadValue",
                                       u"Settings file [%1]: [%2] has the invalid value '[%3]'",
                                       file_, fromUtf8(name), fromUtf8(value)));
  }

  const pugi::xml_node& root() const { return root_; }

 private:
  static std::string trimmed(const char* raw) { return toUtf8(Trim(fromUtf8(raw))); }

  pugi::xml_node root_;
  const Text& file_;
  std::vector<Text>& problems_;
};

bool plainLanguageName(TextView language) {
  if (language.size() > kMaxLanguageName) return false;
  for (const char16_t c : language) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

void readSettings(const pugi::xml_node& root, const Text& file, std::vector<Text>& problems) {
  TRegisterRCF& r = _RcfGlobals;
  SettingsReader in(root, file, problems);
  in.integer("defaultStringSize", 1, TRegisterRCF::kMaxStringSize,
             [&](int v) { r.setDefaultStringSize(v); });
  in.boolean("autoWeight", [&](bool v) { r.setAutoWeight(v); });
  in.boolean("safety", [&](bool v) { r.setSafety(v); });
  in.integer("warning", 0, TRegisterRCF::kMaxWarning, [&](int v) { r.setWarning(v); });
  in.boolean("percentIndicator", [&](bool v) { r.setPercentIndic(v); });
  in.text("language", [&](Text v) {
    if (plainLanguageName(v))
      r.setMLDBLanguage(std::move(v));
    else
      in.bad("language", toUtf8(v));
  });
  in.text("dataLastDir", [&](Text v) { r.setDataLastDir(v); });
  const pugi::xml_node table = root.child("tablePresentation");
  if (table) {
    const pugi::xml_attribute attr = table.attribute("codesAndLabels");
    if (attr)
      in.booleanText("tablePresentation.codesAndLabels", attr.value(),
                     [&](bool v) { RcfX().tablePresentation.codesAndLabels = v; });
  }
}

std::string settingsXml() {
  const TRegisterRCF& r = _RcfGlobals;
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("settings");
  root.append_child("defaultStringSize").text().set(r.getDefaultStringSize());
  root.append_child("autoWeight").text().set(r.getAutoWeight());
  root.append_child("safety").text().set(r.getSafety());
  root.append_child("warning").text().set(r.getWarning());
  root.append_child("percentIndicator").text().set(r.getPercentIndic());
  root.append_child("language").text().set(toUtf8(r.getMLDBLanguage()).c_str());
  root.append_child("dataLastDir").text().set(toUtf8(r.getDataLastDir()).c_str());
  root.append_child("tablePresentation")
      .append_attribute("codesAndLabels") = RcfX().tablePresentation.codesAndLabels;
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

std::vector<Text> InitSystemRegistry(const Text& path, bool flag) {
  _RcfGlobals.reset();
  RcfX() = TRcfX();
  RegistryState& st = state();
  st = RegistryState();
  st.writeBack = flag;
  std::vector<Text> problems;
  if (path.empty()) {
    st.readCleanly = true;
    return problems;
  }
  st.fileName = VerificaBarra(path) + Text(kSettingsFileName);
  const std::filesystem::path file = toFsPath(st.fileName);
  if (!fileExists(file)) {
    st.readCleanly = true;
    return problems;
  }
  std::string bytes;
  Text reason;
  if (!readWholeFile(file, bytes, &reason, kMaxSettingsBytes)) {
    problems.push_back(MLDBGetMessage("Registry.Init.CannotRead",
                                      u"Settings file [%1] cannot be read: [%2]", st.fileName,
                                      reason));
    return problems;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed) {
    problems.push_back(MLDBGetMessage(
        "Registry.Init.Malformed", u"Settings file [%1] is malformed: [%2] at byte [%3]",
        st.fileName, fromUtf8(parsed.description()), fromUtf8(std::to_string(parsed.offset))));
    return problems;
  }
  const pugi::xml_node root = doc.child("settings");
  if (!root) {
    problems.push_back(MLDBGetMessage("Registry.Init.NoSettings",
                                      u"Settings file [%1] has no <settings> element",
                                      st.fileName));
    return problems;
  }
  readSettings(root, st.fileName, problems);
  _RcfGlobals.setDirty(false);
  st.readCleanly = problems.empty();
  return problems;
}

bool CloseSystemRegistry() {
  RegistryState& st = state();
  bool ok = true;
  if (st.writeBack && st.readCleanly && _RcfGlobals.isDirty() && !st.fileName.empty() &&
      directoryExists(toFsPath(GetFileDir(st.fileName)))) {
    ok = writeFileAtomically(toFsPath(st.fileName), settingsXml());
  }
  _RcfGlobals.reset();
  RcfX() = TRcfX();
  st = RegistryState();
  return ok;
}

Text GetSystemRegistryFile() { return state().fileName; }

}  // namespace zpdb
