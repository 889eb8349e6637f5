// "template": the linked project exported as a template description, and a description from a
// file saved as a workspace's template.

#include <exception>
#include <string>

#include "commands/commands.hpp"
#include "commands/raw_member.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/files.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// What save reads of its file: the services, passed on unread.
struct TemplateSpec {
  json::Raw services;  // empty: the file has no services
};

struct SaveBody {
  std::string category;
  std::string code;
  std::string description;
  std::string name;
  bool isPublic = false;
  json::Raw services;  // null when the file has none
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("category", &SaveBody::category), json::field("code", &SaveBody::code),
        json::field("description", &SaveBody::description), json::field("name", &SaveBody::name),
        json::field("public", &SaveBody::isPublic), json::field("services", &SaveBody::services));
  }
};

TemplateSpec readSpec(const std::string& path) {
  std::string text = readFile(path);
  TemplateSpec spec;
  try {
    // Not through the DOM: that would re-serialize the services (keys sorted, numbers
    // reformatted, escapes replaced); they travel as the file wrote them.
    spec.services.text = rawMember(text, "services").value_or("");
  } catch (const Error& e) {
    throw Error(path + ": " + e.text(), std::current_exception());
  }
  return spec;
}

void exportTemplate(Command& cmd, const Args&) {
  auto s = linked();
  Query query;
  if (const std::string& envRef = cmd.getString("environment"); !envRef.empty()) {
    Project project = getProject(s.client, s.link.projectId);
    query.add("environment_id", findEnv(project, envRef).id);
  }
  json::Map<json::Any> description;
  s.client.do_("GET", "/v1/projects/" + seg(s.link.projectId) + "/template-export" + query.str(),
               Body::none(), description);
  printJSON(description);
}

void saveTemplate(Command& cmd, const Args&) {
  auto s = setup();
  Workspace workspace = resolveWorkspace(s.client, cmd.getString("workspace"));
  TemplateSpec spec = readSpec(cmd.getString("file"));

  SaveBody body{cmd.getString("category"), cmd.getString("code"), cmd.getString("description"),
                cmd.getString("name"),     cmd.getBool("public"), std::move(spec.services)};
  s.client.do_("POST", "/v1/workspaces/" + seg(workspace.id) + "/templates", Body::json(body));
  writeStdout(strf("Saved template %s. Deploy it with: skorra add %s\n", body.code.c_str(),
                   body.code.c_str()));
}

}  // namespace

CommandPtr templateCmd() {
  auto group = std::make_unique<Command>("template", "Create and share templates");

  auto exp =
      std::make_unique<Command>("export", "Print the linked project as a template spec (JSON)");
  exp->stringFlag("environment", 'e', "", "environment (default: base)");
  exp->run = exportTemplate;

  auto save = std::make_unique<Command>(
      "save", "Save a template from a JSON spec (`skorra template export` output)");
  save->stringFlag("file", 'f', "", "spec file");
  save->stringFlag("code", 0, "", "short code (e.g. my-stack)");
  save->stringFlag("name", 0, "", "display name");
  save->stringFlag("description", 0, "", "description");
  save->stringFlag("category", 0, "app", "category");
  save->boolFlag("public", 0, false, "list it for everyone on this server");
  save->stringFlag("workspace", 'w', "", "workspace");
  save->markRequired("code");
  save->markRequired("file");
  save->markRequired("name");
  save->run = saveTemplate;

  group->add(std::move(exp));
  group->add(std::move(save));
  return group;
}

}  // namespace skorra::commands
