/*
 * Gathers tool manifests from the modules it is handed, keeps each with its handler, lists them
 * and runs calls. The constructor runs discover, which skips modules named "tools._…", loads the
 * rest in name order and passes each valid manifest to add. When a later manifest has a tool name
 * already taken, it replaces the earlier entry in the same place. execute finds the entry by name,
 * checks and completes the arguments with bind_arguments, calls the handler and wraps results and
 * exceptions alike in one record with a success flag.
 */
#include "core/tool_registry.h"

#include "core/app_paths.h"
#include "core/settings_parse.h"
#include "platform/log.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace ovrana::tool_registry {

namespace {

// A failure of the call itself (arguments that do not fit the handler).
struct CallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Only the five listed types are checked; "integer" and "number" both pass any JSON number, and an
// empty or unknown type lets every value through.
bool fits_type(const Json& value, const std::string& type) {
  if (type == "string") return value.is_string();
  if (type == "integer" || type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  return true;  // no type, or one the schema language has and we do not check
}

// Checks the named arguments against the manifest's schema and fills in defaults.
// Null counts as not given.
Json bind_arguments(const std::string& handler, const Json& manifest, const Json& params) {
  // A non-object such as an array or null is refused before the schema is read, as a CallError so
  // it is reported as TypeError.
  if (!params.is_object()) {
    throw CallError(handler + "() takes its arguments as an object, not " + json_text::type_name(params));
  }
  // A missing or non-object parameters or properties falls back to this empty object, and then
  // every given name counts as unexpected.
  const Json empty = Json::object();
  const Json& schema =
      manifest.contains("parameters") && manifest["parameters"].is_object() ? manifest["parameters"] : empty;
  const Json& properties =
      schema.contains("properties") && schema["properties"].is_object() ? schema["properties"] : empty;
  Json bound = Json::object();
  for (const auto& [name, value] : params.items()) {
    // Names are checked before nulls are skipped, so {"x": null} for an unknown x is still
    // refused.
    if (!properties.contains(name)) {
      throw CallError(handler + "() got an unexpected keyword argument " + quoted(name));
    }
    // A dropped null later counts as missing for required and can be replaced by a default.
    if (value.is_null()) continue;
    const Json& property = properties[name];
    const std::string type = property.is_object() && property.contains("type") && property["type"].is_string()
                                 ? property["type"].get<std::string>()
                                 : std::string();
    if (!fits_type(value, type)) {
      throw CallError(handler + "() argument " + quoted(name) + " must be " + type + ", not " +
                      json_text::type_name(value));
    }
    bound[name] = value;
  }
  if (schema.contains("required") && schema["required"].is_array()) {
    for (const Json& required : schema["required"]) {
      if (required.is_string() && !bound.contains(required.get<std::string>())) {
        throw CallError(handler + "() missing required argument " + quoted(required.get<std::string>()));
      }
    }
  }
  // Defaults go in after the required check, so a default never satisfies a required name, and
  // they are not type-checked. Example: properties {a: {type: integer, default: 1}, b: {type:
  // string}}, required [b], args {a: null, b: "x"} give {b: "x", a: 1}.
  for (const auto& [name, property] : properties.items()) {
    if (!bound.contains(name) && property.is_object() && property.contains("default")) {
      bound[name] = property["default"];
    }
  }
  return bound;
}

// Call errors show as TypeError, every other std::exception as RuntimeError, both in the load log
// and in the call envelope.
std::string exception_kind(const std::exception& e) {
  if (dynamic_cast<const CallError*>(&e)) return "TypeError";
  return "RuntimeError";
}

// Only argument names go into the text, never their values: {path: …, limit: …} shows as "[path,
// limit]", and a non-object shows as its JSON type name.
std::string traceback(const std::string& tool, const std::string& module, const std::string& handler,
                      const Json& params, const std::string& kind, const std::string& message) {
  std::string names;
  if (params.is_object()) {
    for (const auto& [name, value] : params.items()) {
      (void)value;
      names += (names.empty() ? "" : ", ") + name;
    }
  }
  return "Traceback (most recent call last):\n"
         "  tool \"" +
         tool + "\", handler " + module + "." + handler +
         "\n"
         "  arguments given: " +
         (params.is_object() ? "[" + names + "]" : json_text::type_name(params)) + "\n" + kind + ": " + message;
}

// Points into the manifest; null when the manifest is not an object or the field is absent or not
// text.
const Json* string_field(const Json& manifest, const char* field) {
  if (!manifest.is_object() || !manifest.contains(field) || !manifest[field].is_string()) return nullptr;
  return &manifest[field];
}

}  // namespace

ToolRegistry::ToolRegistry(std::vector<tools::ToolModule> modules) { discover(std::move(modules)); }

// Expects a text name, which discover has checked; the linear search keeps names unique, and a
// replaced entry keeps its position.
void ToolRegistry::add(Entry entry) {
  const std::string name = entry.manifest["name"].get<std::string>();
  for (auto& existing : entries_) {
    if (existing.manifest["name"].get<std::string>() == name) {
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

void ToolRegistry::discover(std::vector<tools::ToolModule> modules) {
  modules.erase(std::remove_if(modules.begin(), modules.end(),
                               [](const tools::ToolModule& m) { return m.name.rfind("tools._", 0) == 0; }),
                modules.end());
  // Stable, so modules with equal names keep their given order; a module later in this order wins
  // any tool-name clash through add.
  std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& module : modules) {
    try {
      tools::LoadedModule loaded = module.load();
      if (!loaded.TOOL_MANIFEST) continue;
      // A throw anywhere in this block ends only this module; its manifests added before the throw
      // stay registered.
      if (!loaded.TOOL_MANIFEST->is_array()) throw std::runtime_error("TOOL_MANIFEST is not a list");
      for (const Json& manifest : *loaded.TOOL_MANIFEST) {
        const Json* name = string_field(manifest, "name");
        const Json* handler = string_field(manifest, "handler");
        if (!name) throw std::runtime_error("a manifest lacks its text field 'name'");
        if (!handler)
          throw std::runtime_error("manifest '" + name->get<std::string>() + "' lacks its text field 'handler'");
        const auto found = loaded.handlers.find(handler->get<std::string>());
        // An empty std::function counts as no handler.
        if (found == loaded.handlers.end() || !found->second) {
          throw std::runtime_error("module has no handler '" + handler->get<std::string>() + "'");
        }
        add(Entry{module.name, manifest, found->second});
      }
    } catch (const std::exception& e) {
      log::line("[ToolRegistry] Failed to load " + module.name + ":\n" +
                "Traceback (most recent call last):\n  loading tool module " + module.name + "\n" + exception_kind(e) +
                ": " + e.what());
    }
  }
  // Logged when no module gave a tool, with whether the program runs installed and where its tools
  // folder is expected.
  if (entries_.empty()) {
    log::line(std::string("[ToolRegistry] WARNING: no tools loaded (mode=") +
              (app_paths::running_installed() ? "frozen" : "source") +
              ", tools_dir=" + (app_paths::resource_dir() / "tools").string() + ")");
  }
}

Json ToolRegistry::list_tools() const {
  Json out = Json::array();
  for (const auto& entry : entries_) out.push_back(entry.manifest);
  return out;
}

Json ToolRegistry::list_tools_llm_format() const {
  Json out = Json::array();
  for (const auto& entry : entries_) {
    const Json& m = entry.manifest;
    Json function = Json::object();
    function["name"] = m["name"];
    // A null or absent description becomes "", and absent parameters become an empty object
    // schema, so each item carries all three fields.
    function["description"] = m.contains("description") && !m["description"].is_null() ? m["description"] : Json("");
    function["parameters"] = m.contains("parameters") && !m["parameters"].is_null()
                                 ? m["parameters"]
                                 : Json{{"type", "object"}, {"properties", Json::object()}};
    out.push_back(Json{{"type", "function"}, {"function", std::move(function)}});
  }
  return out;
}

Json ToolRegistry::execute(const Json& tool_name, const Json& params) const {
  const Entry* entry = nullptr;
  // A name that is not text never matches and ends as Unknown tool.
  if (tool_name.is_string()) {
    for (const auto& candidate : entries_) {
      if (candidate.manifest["name"] == tool_name) entry = &candidate;
    }
  }
  if (!entry) {
    const std::string shown = tool_name.is_null() ? "None" : settings::to_text(tool_name);
    return Json{{"success", false}, {"error", "Unknown tool: " + shown}};
  }
  const std::string name = entry->manifest["name"].get<std::string>();
  const std::string handler = entry->manifest["handler"].get<std::string>();
  // Captures by reference; it is used only inside this call, while entry and params are alive.
  auto failure = [&](const std::string& kind, const std::string& message) {
    return Json{{"success", false},
                {"error", message},
                {"traceback", traceback(name, entry->module, handler, params, kind, message)}};
  };
  try {
    // Argument errors from bind_arguments and exceptions from the handler both end in the catch
    // below; any returned record counts as success, even one carrying an error text.
    Json result = entry->handler(bind_arguments(handler, entry->manifest, params));
    return Json{{"success", true}, {"result", std::move(result)}};
  } catch (const std::exception& e) {
    return failure(exception_kind(e), e.what());
  }
}

}  // namespace ovrana::tool_registry
