// "templates": the template catalogue; "add": deploying a template into the linked project and
// environment; "template": the linked project exported as a template description, and a
// description from a file saved as a workspace's template.

#include <exception>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/files.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "json/raw_member.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// One catalogue entry; its four fields fill the four table columns of runTemplates in the same
// order.
struct Template {
  std::string code;
  std::string name;
  std::string category;
  std::string description;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("code", &Template::code),
                           json::field("name", &Template::name),
                           json::field("category", &Template::category),
                           json::field("description", &Template::description));
  }
};

// The deploy answer, read only for the services it created, whose names runAdd prints.
struct DeployedTemplate {
  json::List<Service> services;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("services", &DeployedTemplate::services));
  }
};

// The catalogue needs a session but no link, and it is printed as a table even when JSON output is
// set.
void runTemplates(Command&, const Args&) {
  auto s = setup();
  ListResp<Template> list;
  s.client.do_("GET", "/v1/templates", Body::none(), list);
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : list.data) rows.push_back({t.code, t.name, t.category, t.description});
  table("CODE\tNAME\tCATEGORY\tDESCRIPTION", rows);
}

// The project comes from the link and goes in the path with the template code. The linked
// environment and the --public flag go in the body.
void runAdd(Command& cmd, const Args& args) {
  auto s = linked();
  json::Any body = json::Any::object();
  body["environment_id"] = s.link.environmentId;
  body["public"] = cmd.getBool("public");

  DeployedTemplate deployed;
  s.client.do_("POST",
               "/v1/projects/" + seg(s.link.projectId) + "/templates/" + seg(args[0]) + "/deploy",
               Body::json(body), deployed);
  // One line per created service. The DATABASE_URL in the hint is fixed text, the same for every
  // template.
  for (const auto& svc : deployed.services)
    writeStdout(strf("\u2714 Added %s. Reference its variables like ${{%s.DATABASE_URL}}\n",
                     svc.name, svc.name));
}

// What save reads of its file: the services, passed on unread.
struct TemplateSpec {
  json::Raw services;  // empty: the file has no services
};

// The fields are filled positionally in runTemplateSave. Five of them are strings, so reordering
// these members would silently send one flag's value under another's name.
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

// Only the "services" member is taken from the file, as raw text; a file without it yields empty
// text. readFile failures are outside the try and propagate unchanged.
TemplateSpec readSpec(const std::string& path) {
  std::string text = readFile(path);
  TemplateSpec spec;
  try {
    // Not through the DOM: that would re-serialize the services (keys sorted, numbers
    // reformatted, escapes replaced); they travel as the file wrote them.
    spec.services.text = json::rawMember(text, "services").value_or("");
  } catch (const Error& e) {
    // A parse error with message M in spec.json becomes "spec.json: M", with the original
    // exception nested.
    throw Error(path + ": " + e.text(), std::current_exception());
  }
  return spec;
}

void runTemplateExport(Command& cmd, const Args&) {
  auto s = linked();
  Query query;
  // Without --environment no environment_id is sent. With it, the name or id is resolved to an id
  // through the project's environments.
  if (const std::string& envRef = cmd.getString("environment"); !envRef.empty()) {
    Project project = getProject(s.client, s.link.projectId);
    query.add("environment_id", findEnv(project, envRef).id);
  }
  // The answer is read into a generic map rather than a typed record, so every member the platform
  // sends is printed.
  json::Map<json::Any> description;
  s.client.do_("GET", "/v1/projects/" + seg(s.link.projectId) + "/template-export" + query.str(),
               Body::none(), description);
  printJSON(description);
}

void runTemplateSave(Command& cmd, const Args&) {
  // Only setup(): saving is tied to a workspace, not to the link.
  auto s = setup();
  Workspace workspace = resolveWorkspace(s.client, cmd.getString("workspace"));
  // The workspace is resolved before the file is read, so an unknown workspace is reported before
  // a bad file.
  TemplateSpec spec = readSpec(cmd.getString("file"));

  SaveBody body{cmd.getString("category"), cmd.getString("code"), cmd.getString("description"),
                cmd.getString("name"),     cmd.getBool("public"), std::move(spec.services)};
  s.client.do_("POST", "/v1/workspaces/" + seg(workspace.id) + "/templates", Body::json(body));
  // The code is echoed from the flag, not from the platform's answer.
  writeStdout(strf("Saved template %s. Deploy it with: skorra add %s\n", body.code, body.code));
}

}  // namespace

CommandPtr templatesCmd() {
  return cli::leaf("templates", "List available templates", runTemplates);
}

CommandPtr addCmd() {
  auto cmd =
      cli::leaf("add TEMPLATE",
                "Add a database or app from a template (postgres, mysql, redis, mongodb, ...)",
                runAdd, cli::exactArgs(1));
  cmd->boolFlag("public", 0, false, "also expose it publicly through a TCP proxy");
  return cmd;
}

CommandPtr templateCmd() {
  auto group = std::make_unique<Command>("template", "Create and share templates");

  auto exp =
      cli::leaf("export", "Print the linked project as a template spec (JSON)", runTemplateExport);
  exp->stringFlag("environment", 'e', "", "environment (default: base)");

  auto save =
      cli::leaf("save", "Save a template from a JSON spec (`skorra template export` output)",
                runTemplateSave);
  save->stringFlag("file", 'f', "", "spec file");
  save->stringFlag("code", 0, "", "short code (e.g. my-stack)");
  save->stringFlag("name", 0, "", "display name");
  save->stringFlag("description", 0, "", "description");
  // Category defaults to "app". Description and workspace may stay empty, and an empty description
  // is sent as an empty string.
  save->stringFlag("category", 0, "app", "category");
  save->boolFlag("public", 0, false, "list it for everyone on this server");
  save->stringFlag("workspace", 'w', "", "workspace");
  // code, file and name must be given, so the handler can rely on them being set.
  save->markRequired("code");
  save->markRequired("file");
  save->markRequired("name");

  group->add(std::move(exp));
  group->add(std::move(save));
  return group;
}

}  // namespace skorra::commands
