// "bucket": storage buckets of the linked environment.

#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "core/api_path.hpp"
#include "core/client.hpp"
#include "core/output.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// Decoded from the create answer and from each list entry alike.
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

// Request body of bucket creation, serialized as a single "name" key.
struct NameBody {
  std::string name;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &NameBody::name));
  }
};

// Create and list are scoped to the linked environment, while rm addresses a bucket by id alone.
std::string bucketsPath(const Link& link) {
  return "/v1/environments/" + seg(link.environmentId) + "/buckets";
}

void runBucketCreate(Command&, const Args& args) {
  auto s = linked();
  Bucket bucket;
  s.client.do_("POST", bucketsPath(s.link), Body::json(NameBody{args[0]}), bucket);
  writeStdout(
      strf("Bucket %s created (%s at %s)\n", bucket.name, bucket.bucketName, bucket.endpoint));
  // The platform's name is the one its variable references answer to.
  const std::string& n = bucket.name;
  // The format holds four %s and so takes n four times; "${{" and "}}" are printed literally,
  // producing references such as ${{NAME.BUCKET}}.
  writeStdout(
      strf("Use in a service: AWS_ACCESS_KEY_ID=${{%s.ACCESS_KEY_ID}} "
           "AWS_SECRET_ACCESS_KEY=${{%s.SECRET_ACCESS_KEY}} S3_BUCKET=${{%s.BUCKET}} "
           "S3_ENDPOINT=${{%s.PRIVATE_ENDPOINT}}\n",
           n, n, n, n));
}

void runBucketList(Command&, const Args&) {
  auto s = linked();
  ListResp<Bucket> list;
  s.client.do_("GET", bucketsPath(s.link), Body::none(), list);
  std::vector<std::vector<std::string>> rows;
  for (const auto& b : list.data) rows.push_back({b.id, b.name, b.bucketName});
  table("ID\tNAME\tBUCKET", rows);
}

// Uses setup() rather than linked(), so deleting works without a linked directory. The handler
// asks for no confirmation and prints nothing on success.
void runBucketRm(Command&, const Args& args) {
  auto s = setup();
  s.client.do_("DELETE", "/v1/buckets/" + seg(args[0]));
}

}  // namespace

CommandPtr bucketCmd() {
  auto group =
      std::make_unique<Command>("bucket", "S3-compatible buckets in the linked environment");
  // "bucket" and "buckets" reach the same group.
  group->aliases = {"buckets"};

  auto create =
      cli::leaf("create NAME", "Create a bucket; reference it as ${{ NAME.ACCESS_KEY_ID }} etc.",
                runBucketCreate, cli::exactArgs(1));

  auto list = cli::leaf("list", "List buckets", runBucketList);

  auto rm =
      cli::leaf("rm ID", "Delete a bucket and all its objects", runBucketRm, cli::exactArgs(1));

  group->add(std::move(create));
  group->add(std::move(list));
  group->add(std::move(rm));
  return group;
}

}  // namespace skorra::commands
