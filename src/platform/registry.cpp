/*
 * Loads, layers and saves the program's settings. InitSystemRegistry resets the global registry
 * and table presentation, reads the settings XML file from the given directory and applies it.
 * ApplySettingsFile then lays further files over it, and CloseSystemRegistry may write the
 * settings in force back to that file before resetting everything. One RegistryState keeps the
 * file name, the write-back flag, whether the file read cleanly and the layers in the order
 * applied. DescribeSettings and SettingsToStore rebuild their answers from the built-in values
 * plus those layers, not from the globals, so the calls must run Init, then any Apply, then Close.
 */
#include "zpdb/platform/registry.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <sstream>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// The settings in force: applySettings changes them and CloseSystemRegistry writes them back and
// resets them.
TRegisterRCF _RcfGlobals;

// Function-local static, built on first use and reset in place by Init and Close.
TRcfX& RcfX() {
  static TRcfX settings;
  return settings;
}

namespace {

// Largest settings file read (a settings file is a few hundred bytes).
constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;
// Longest language name plainLanguageName accepts, counted in UTF-16 code units.
constexpr std::size_t kMaxLanguageName = 32;

// Session state, replaced by a fresh instance in InitSystemRegistry and CloseSystemRegistry.
struct RegistryState {
  Text fileName;
  // Starts as Init's flag; any ApplySettingsFile clears it.
  bool writeBack = false;
  bool readCleanly = false;  // the file was absent or read without problems
  // Each file applied, the installed one first; later layers override earlier ones in
  // DescribeSettings and SettingsToStore.
  std::vector<SettingsLayer> layers;
};

RegistryState& state() {
  static RegistryState instance;
  return instance;
}

// Calls f(name, field of each v...) for every setting, in the order a
// settings file writes them.
template <class F, class... Values>
void forEachSetting(F f, Values&... v) {
  // f gets the name and then that field of every pack in turn, so overlay(into, top) sees (name,
  // into.field, top.field). A setting left out of this list is never written, described or
  // overlaid.
  f("defaultStringSize", v.defaultStringSize...);
  f("autoWeight", v.autoWeight...);
  f("safety", v.safety...);
  f("warning", v.warning...);
  f("percentIndicator", v.percentIndicator...);
  f("language", v.language...);
  f("dataLastDir", v.dataLastDir...);
  f("tablePresentation.codesAndLabels", v.codesAndLabels...);
}

// A setting's value as a settings file writes it.
Text valueText(const std::optional<int>& v) { return fromUtf8(std::to_string(*v)); }
// Flags are written as 1 or 0, which booleanText reads back.
Text valueText(const std::optional<bool>& v) { return *v ? u"1" : u"0"; }
Text valueText(const std::optional<Text>& v) { return *v; }
SettingKind kindOf(const std::optional<int>&) { return SettingKind::Number; }
SettingKind kindOf(const std::optional<bool>&) { return SettingKind::Flag; }
SettingKind kindOf(const std::optional<Text>&) { return SettingKind::Text; }

// Environment and Option origins count as a user's files, and those may not change protection
// settings.
bool isUsersFile(SettingOrigin origin) {
  return origin == SettingOrigin::Environment || origin == SettingOrigin::Option;
}

// Reads child elements of a <settings> root into optional fields. A missing element leaves its
// field untouched. A bad value adds a problem and also leaves the field untouched, so any earlier
// value stands.
class SettingsReader {
 public:
  SettingsReader(const pugi::xml_node& root, const Text& file, std::vector<Text>& problems)
      : root_(root), file_(file), problems_(problems) {}

  // The whole trimmed text must be a decimal int in [min, max]. For example, ' 40 ' trims to '40'
  // and is kept if it is in range, while '40x' stops from_chars at 'x', so the end check fails and
  // the value is reported.
  void integer(const char* name, int min, int max, std::optional<int>& out) {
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
    out = value;
  }

  void boolean(const char* name, std::optional<bool>& out) {
    const pugi::xml_node node = root_.child(name);
    if (node) booleanText(name, node.text().get(), out);
  }

  // Accepts 1, true or yes and 0, false or no, with the words compared case-insensitively.
  // Anything else, including empty text, is reported and leaves out unchanged.
  void booleanText(const char* name, const char* raw, std::optional<bool>& out) {
    const std::string text = trimmed(raw);
    const Text t = fromUtf8(text);
    if (t == u"1" || SameText(t, u"true") || SameText(t, u"yes"))
      out = true;
    else if (t == u"0" || SameText(t, u"false") || SameText(t, u"no"))
      out = false;
    else
      bad(name, text);
  }

  // No validation: an empty element gives empty text, which still counts as set.
  void text(const char* name, std::optional<Text>& out) {
    const pugi::xml_node node = root_.child(name);
    if (node) out = Trim(fromUtf8(node.text().get()));
  }

  // Public so that readSettings can report a language name it rejects after reading it.
  void bad(const char* name, const std::string& value) {
    problems_.push_back(MLDBGetMessage("Registry.Init.BadValue",
                                       u"Settings file [%1]: [%2] has the invalid value '[%3]'",
                                       file_, fromUtf8(name), fromUtf8(value)));
  }

 private:
  static std::string trimmed(const char* raw) { return toUtf8(Trim(fromUtf8(raw))); }

  pugi::xml_node root_;
  // Both are references, so a reader must not outlive the caller's file name and problem list.
  const Text& file_;
  std::vector<Text>& problems_;
};

// Allows only ASCII letters, digits, '_' and '-', up to 32 of them, and an empty name passes. For
// example, 'pt-BR' is accepted and 'en US' fails at the space.
bool plainLanguageName(TextView language) {
  if (language.size() > kMaxLanguageName) return false;
  for (const char16_t c : language) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

// Fills only the settings present. A rejected language is reset so it never reaches applySettings.
// codesAndLabels comes from an attribute of <tablePresentation>, not from element text.
void readSettings(const pugi::xml_node& root, const Text& file, SettingsValues& v,
                  std::vector<Text>& problems) {
  SettingsReader in(root, file, problems);
  in.integer("defaultStringSize", 1, TRegisterRCF::kMaxStringSize, v.defaultStringSize);
  in.boolean("autoWeight", v.autoWeight);
  in.boolean("safety", v.safety);
  in.integer("warning", 0, TRegisterRCF::kMaxWarning, v.warning);
  in.boolean("percentIndicator", v.percentIndicator);
  in.text("language", v.language);
  if (v.language && !plainLanguageName(*v.language)) {
    in.bad("language", toUtf8(*v.language));
    v.language.reset();
  }
  in.text("dataLastDir", v.dataLastDir);
  const pugi::xml_node table = root.child("tablePresentation");
  if (table) {
    const pugi::xml_attribute attr = table.attribute("codesAndLabels");
    if (attr) in.booleanText("tablePresentation.codesAndLabels", attr.value(), v.codesAndLabels);
  }
}

// Puts what `v` sets into the settings in force; protection settings only
// when `protection`.
void applySettings(const SettingsValues& v, bool protection) {
  // safety takes effect only when protection is true; every other set field always applies.
  TRegisterRCF& r = _RcfGlobals;
  if (v.defaultStringSize) r.setDefaultStringSize(*v.defaultStringSize);
  if (v.autoWeight) r.setAutoWeight(*v.autoWeight);
  if (v.safety && protection) r.setSafety(*v.safety);
  if (v.warning) r.setWarning(*v.warning);
  if (v.percentIndicator) r.setPercentIndic(*v.percentIndicator);
  if (v.language) r.setMLDBLanguage(*v.language);
  if (v.dataLastDir) r.setDataLastDir(*v.dataLastDir);
  if (v.codesAndLabels) RcfX().tablePresentation.codesAndLabels = *v.codesAndLabels;
}

// Every setting of a registry and a table presentation.
SettingsValues valuesOf(const TRegisterRCF& r, const TTablePresentation& presentation) {
  SettingsValues v;
  v.defaultStringSize = r.getDefaultStringSize();
  v.autoWeight = r.getAutoWeight();
  v.safety = r.getSafety();
  v.warning = r.getWarning();
  v.percentIndicator = r.getPercentIndic();
  v.language = r.getMLDBLanguage();
  v.dataLastDir = r.getDataLastDir();
  v.codesAndLabels = presentation.codesAndLabels;
  return v;
}

// The settings in force, every one set (what write-back keeps).
SettingsValues settingsInForce() { return valuesOf(_RcfGlobals, RcfX().tablePresentation); }

// What `top` sets replaces the value in `into`.
void overlay(SettingsValues& into, const SettingsValues& top) {
  // The lambda gets into's field and top's value; a field unset in top leaves into unchanged.
  forEachSetting(
      [](std::string_view, auto& field, const auto& value) {
        if (value) field = value;
      },
      into, top);
}

}  // namespace

// Defaults of a freshly built registry and presentation, whatever is currently in force.
SettingsValues BuiltInSettings() { return valuesOf(TRegisterRCF(), TTablePresentation()); }

// safety is the only protection setting.
bool IsProtectionSetting(std::string_view name) { return name == "safety"; }

// Returns false only when the XML cannot be parsed or has no <settings> root. Invalid values are
// added to problems, yet the call returns true with values partly filled.
bool ParseSettings(std::string_view bytes, const Text& file, SettingsValues& values,
                   std::vector<Text>& problems) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed) {
    problems.push_back(MLDBGetMessage(
        "Registry.Init.Malformed", u"Settings file [%1] is malformed: [%2] at byte [%3]", file,
        fromUtf8(parsed.description()), fromUtf8(std::to_string(parsed.offset))));
    return false;
  }
  const pugi::xml_node root = doc.child("settings");
  if (!root) {
    problems.push_back(MLDBGetMessage("Registry.Init.NoSettings",
                                      u"Settings file [%1] has no <settings> element", file));
    return false;
  }
  readSettings(root, file, values, problems);
  return true;
}

// Stricter than ParseSettings: returns false on any problem, including invalid values, though
// values may already be partly filled.
bool ReadSettingsFile(const Text& file, SettingsValues& values, std::vector<Text>& problems) {
  if (file.empty()) {
    problems.push_back(MLDBGetMessage("Registry.File.Unnamed",
                                      u"No settings file named: give the path of a settings file"));
    return false;
  }
  const std::filesystem::path path = toFsPath(file);
  if (!fileExists(path)) {
    problems.push_back(
        MLDBGetMessage("Registry.File.Missing", u"Settings file [%1] does not exist", file));
    return false;
  }
  std::string bytes;
  Text reason;
  if (!readWholeFile(path, bytes, &reason, kMaxSettingsBytes)) {
    problems.push_back(MLDBGetMessage("Registry.Init.CannotRead",
                                      u"Settings file [%1] cannot be read: [%2]", file, reason));
    return false;
  }
  // Counts new problems only, because the caller's list may already hold some.
  const std::size_t before = problems.size();
  return ParseSettings(bytes, file, values, problems) && problems.size() == before;
}

// Writes each set setting in forEachSetting order and omits unset ones. codesAndLabels goes on a
// <tablePresentation> element as an attribute, the form readSettings expects. For example,
// autoWeight true becomes <autoWeight>1</autoWeight>.
std::string SettingsFileText(const SettingsValues& values) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("settings");
  forEachSetting(
      [&root](std::string_view name, const auto& value) {
        if (!value) return;
        const std::string text = toUtf8(valueText(value));
        if (name == "tablePresentation.codesAndLabels")
          root.append_child("tablePresentation").append_attribute("codesAndLabels") = text.c_str();
        else
          root.append_child(std::string(name).c_str()).text().set(text.c_str());
      },
      values);
  std::ostringstream out;
  // Indented by two spaces, encoded as UTF-8.
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// Resets the globals and state first, so a second call discards earlier layers. path names a
// directory, joined with kSettingsFileName via VerificaBarra. The returned problems are empty when
// there was no path, no file or a clean read.
std::vector<Text> InitSystemRegistry(const Text& path, bool flag) {
  _RcfGlobals.reset();
  RcfX() = TRcfX();
  RegistryState& st = state();
  st = RegistryState();
  st.writeBack = flag;
  std::vector<Text> problems;
  if (path.empty()) {
    // With no path the file name stays empty, so CloseSystemRegistry never writes.
    st.readCleanly = true;
    return problems;
  }
  st.fileName = VerificaBarra(path) + Text(kSettingsFileName);
  const std::filesystem::path file = toFsPath(st.fileName);
  if (!fileExists(file)) {
    // A missing file counts as a clean read, so Close may create it when writeBack is on and
    // something changed.
    st.readCleanly = true;
    return problems;
  }
  std::string bytes;
  Text reason;
  if (!readWholeFile(file, bytes, &reason, kMaxSettingsBytes)) {
    problems.push_back(MLDBGetMessage("Registry.Init.CannotRead",
                                      u"Settings file [%1] cannot be read: [%2]", st.fileName,
                                      reason));
    // readCleanly stays false, so Close will not overwrite a file it could not read.
    return problems;
  }
  SettingsLayer installed{SettingOrigin::Installed, st.fileName, {}};
  // Malformed XML: nothing is applied, no layer is added and readCleanly stays false.
  if (!ParseSettings(bytes, st.fileName, installed.values, problems)) return problems;
  applySettings(installed.values, true);  // what could be read; the defaults stay for the rest
  // Loading the file is not itself a change for CloseSystemRegistry to write back.
  _RcfGlobals.setDirty(false);
  st.layers.push_back(std::move(installed));
  // Invalid values still let the valid ones apply, but they block write-back, so the faulty file
  // is not rewritten.
  st.readCleanly = problems.empty();
  return problems;
}

// Applies nothing if ReadSettingsFile reports any problem. A user's file cannot change safety. The
// file's values are kept as a layer so DescribeSettings can show where each setting came from.
std::vector<Text> ApplySettingsFile(const Text& file, SettingOrigin origin) {
  std::vector<Text> problems;
  SettingsLayer layer{origin, file, {}};
  if (!ReadSettingsFile(file, layer.values, problems)) return problems;
  // The dirty flag is saved and restored so that applying this file does not count as a change to
  // write back.
  const bool dirty = _RcfGlobals.isDirty();
  applySettings(layer.values, !isUsersFile(origin));
  _RcfGlobals.setDirty(dirty);
  RegistryState& st = state();
  st.writeBack = false;  // the installed file never takes a user's settings
  st.layers.push_back(std::move(layer));
  return problems;
}

const std::vector<SettingsLayer>& SettingsLayers() { return state().layers; }

// Yields one entry per setting in forEachSetting order, starting from the built-in values, then
// each layer overrides in order. A protection value from a user's file is recorded in unused
// rather than taking effect. When database is given it contributes only safety.
std::vector<SettingInForce> DescribeSettings(const SettingsLayer* database) {
  std::vector<SettingInForce> out;
  const SettingsValues builtIn = BuiltInSettings();
  forEachSetting(
      [&out](std::string_view name, const auto& value) {
        out.push_back({std::string(name), valueText(value), kindOf(value), SettingOrigin::BuiltIn, {},
                       IsProtectionSetting(name), {}});
      },
      builtIn);
  const auto take = [&out](const SettingsLayer& layer) {
    std::size_t i = 0;
    forEachSetting(
        [&](std::string_view, const auto& value) {
          // i walks out in the same forEachSetting order used to fill it, so out[i] is always this
          // setting.
          SettingInForce& s = out[i++];
          if (!value) return;
          if (s.protection && isUsersFile(layer.origin)) {
            s.unused = valueText(value);
            return;
          }
          s.value = valueText(value);
          s.origin = layer.origin;
          s.file = layer.file;
        },
        layer.values);
  };
  for (const SettingsLayer& layer : state().layers) take(layer);
  if (database != nullptr) {
    // Of a database's settings only protection holds for its queries.
    SettingsLayer protection{database->origin, database->file, {}};
    protection.values.safety = database->values.safety;
    take(protection);
  }
  return out;
}

// Built-in values overlaid with every layer in order, so values changed at run time through the
// setters are not included.
SettingsValues SettingsToStore() {
  SettingsValues v = BuiltInSettings();
  for (const SettingsLayer& layer : state().layers) overlay(v, layer.values);
  v.dataLastDir.reset();  // where one person last looked, not a setting of the database
  return v;
}

// Writes only if write-back is on, the file read cleanly, something changed and the file's
// directory exists. The state is always reset, and the result is false only when the write fails.
bool CloseSystemRegistry() {
  RegistryState& st = state();
  bool ok = true;
  if (st.writeBack && st.readCleanly && _RcfGlobals.isDirty() && !st.fileName.empty() &&
      directoryExists(toFsPath(GetFileDir(st.fileName)))) {
    ok = writeFileAtomically(toFsPath(st.fileName), SettingsFileText(settingsInForce()));
  }
  _RcfGlobals.reset();
  RcfX() = TRcfX();
  st = RegistryState();
  return ok;
}

// Empty after Close or after Init was given an empty path.
Text GetSystemRegistryFile() { return state().fileName; }

}  // namespace zpdb
