// "bucket": storage buckets of the linked environment; "templates": the template catalogue;
// "add": deploying a template into the linked project and environment.

#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

struct Bucket {
  std::string id;
  std::string name;        // services reference the bucket's variables through it
  std::string bucketName;  // the name at the storage service
  std::string endpoint;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Bucket::id), json::field("name", &Bucket::name),
                           json::field("bucket_name", &Bucket::bucketName),
                           json::field("endpoint", &Bucket::endpoint));
  }
};

struct NameBody {
  std::string name;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &NameBody::name));
  }
};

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

struct DeployedTemplate {
  json::List<Service> services;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("services", &DeployedTemplate::services));
  }
};

std::string bucketsPath(const Link& link) {
  return "/v1/environments/" + seg(link.environmentId) + "/buckets";
}

void bucketCreate(Command&, const Args& args) {
  auto s = linked();
  Bucket bucket;
  s.client.do_("POST", bucketsPath(s.link), Body::json(NameBody{args[0]}), bucket);
  writeStdout(strf("Bucket %s created (%s at %s)\n", bucket.name.c_str(), bucket.bucketName.c_str(),
                   bucket.endpoint.c_str()));
  // The platform's name is the one its variable references answer to.
  const char* n = bucket.name.c_str();
  writeStdout(
      strf("Use in a service: AWS_ACCESS_KEY_ID=${{%s.ACCESS_KEY_ID}} "
           "AWS_SECRET_ACCESS_KEY=${{%s.SECRET_ACCESS_KEY}} S3_BUCKET=${{%s.BUCKET}} "
           "S3_ENDPOINT=${{%s.PRIVATE_ENDPOINT}}\n",
           n, n, n, n));
}

void bucketList(Command&, const Args&) {
  auto s = linked();
  ListResp<Bucket> list;
  s.client.do_("GET", bucketsPath(s.link), Body::none(), list);
  std::vector<std::vector<std::string>> rows;
  for (const auto& b : list.data) rows.push_back({b.id, b.name, b.bucketName});
  table("ID\tNAME\tBUCKET", rows);
}

void bucketRemove(Command&, const Args& args) {
  auto s = setup();
  s.client.do_("DELETE", "/v1/buckets/" + seg(args[0]));
}

void addTemplate(Command& cmd, const Args& args) {
  auto s = linked();
  json::Any body = json::Any::object();
  body["environment_id"] = s.link.environmentId;
  body["public"] = cmd.getBool("public");

  DeployedTemplate deployed;
  s.client.do_("POST",
               "/v1/projects/" + seg(s.link.projectId) + "/templates/" + seg(args[0]) + "/deploy",
               Body::json(body), deployed);
  for (const auto& svc : deployed.services)
    writeStdout(strf("\u2714 Added %s. Reference its variables like ${{%s.DATABASE_URL}}\n",
                     svc.name.c_str(), svc.name.c_str()));
}

}  // namespace

CommandPtr bucketCmd() {
  auto group =
      std::make_unique<Command>("bucket", "S3-compatible buckets in the linked environment");
  group->aliases = {"buckets"};

  auto create = std::make_unique<Command>(
      "create NAME", "Create a bucket; reference it as ${{ NAME.ACCESS_KEY_ID }} etc.");
  create->args = cli::exactArgs(1);
  create->run = bucketCreate;

  auto list = cli::leaf("list", "List buckets", bucketList);

  auto rm =
      cli::leaf("rm ID", "Delete a bucket and all its objects", bucketRemove, cli::exactArgs(1));

  group->add(std::move(create));
  group->add(std::move(list));
  group->add(std::move(rm));
  return group;
}

CommandPtr addCmd() {
  auto add = std::make_unique<Command>(
      "add TEMPLATE",
      "Add a database or app from a template (postgres, mysql, redis, mongodb, ...)");
  add->args = cli::exactArgs(1);
  add->boolFlag("public", 0, false, "also expose it publicly through a TCP proxy");
  add->run = addTemplate;
  return add;
}

void templatesCmd(Command&, const Args&) {
  auto s = setup();
  ListResp<Template> list;
  s.client.do_("GET", "/v1/templates", Body::none(), list);
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : list.data) rows.push_back({t.code, t.name, t.category, t.description});
  table("CODE\tNAME\tCATEGORY\tDESCRIPTION", rows);
}

}  // namespace skorra::commands
