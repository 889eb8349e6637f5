/*
 * Builds one command tree for the CLI tests. The root has a version and a persistent json flag,
 * and the leaves have handlers that record the path and arguments they ran with; there are also
 * two groups, a hidden command and flags of each kind. Output and errors go to string streams the
 * tests read, while find and errorOf let tests reach a command or the text of a usage error.
 * Handlers capture this and json is bound by pointer, so a Tree must stay where it was built.
 */
#pragma once
// A small command tree shaped like the real one, with captured output, for the parser tests.

#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace skorra::cli::testing {

struct Tree {
  // Owns the whole tree; the commands returned by leaf and find are references into it.
  CommandPtr root;
  std::ostringstream out;
  std::ostringstream err;
  std::string ran;    // path of the last handler run
  Args args;          // its positional arguments
  bool json = false;  // bound to the root's "json" flag

  Tree() {
    root = std::make_unique<Command>("skorra", "Deploy and manage apps on Skorra");
    root->version = "20261005141914";
    root->setOutput(out);
    root->setErrorOutput(err);
    // persistentBoolFlag returns the flag, so its boundBool can point at json, and parsing the
    // flag then writes the member.
    root->persistentBoolFlag("json", 0, false, "print JSON output").boundBool = &json;

    leaf("login", "Log in to Skorra");
    leaf("logout", "Revoke the current session and forget it");
    Command& logs = leaf("logs", "Show build, deploy or runtime logs");
    logs.boolFlag("follow", 'f', false, "keep streaming");
    logs.intFlag("lines", 'n', 100, "number of lines");
    logs.boolFlag("build", 'b', false, "build logs");
    leaf("whoami", "Show the current user");

    // The group is filled while still held here and moved into the root afterwards. References
    // returned by leaf stay valid because the commands themselves do not move.
    auto variables = std::make_unique<Command>("variables", "Manage a service's variables");
    variables->aliases = {"vars", "v"};
    Command& set = leaf("set KEY=VALUE...", "Set variables", *variables);
    set.args = minimumNArgs(1);
    set.stringFlag("service", 's', "", "service name or ID");
    set.boolFlag("shared", 0, false, "the environment's shared variables");
    Command& del = leaf("delete KEY", "Delete a variable", *variables);
    del.args = exactArgs(1);
    root->add(std::move(variables));

    Command& run = leaf("run -- COMMAND [ARGS...]",
                        "Run a local command with the service's variables injected");
    run.args = minimumNArgs(1);
    run.stringFlag("service", 's', "", "service name or ID");
    run.boolFlag("shared", 0, false, "the environment's shared variables");

    auto tmpl = std::make_unique<Command>("template", "Export or save templates");
    Command& save = leaf("save", "Save a template", *tmpl);
    save.stringFlag("name", 0, "", "template name");
    save.stringFlag("file", 'f', "", "template file");
    save.stringFlag("code", 0, "", "template code");
    save.stringFlag("description", 0, "", "description");
    // Marked in the order name, file, code; the usage error lists them sorted by name.
    save.markRequired("name");
    save.markRequired("file");
    save.markRequired("code");
    root->add(std::move(tmpl));

    Command& pr = leaf("pr-environments on|off",
                       "Create an environment for every pull request of the linked project");
    pr.args = exactArgs(1);
    // validArgs are the words completion offers for this command's argument.
    pr.validArgs = {"on", "off"};
    Command& connect = leaf("connect [SERVICE]", "Open a database shell");
    connect.args = maximumNArgs(1);

    Command& deploy = leaf("deploy", "Deploy the linked service");
    deploy.stringListFlag("tags", 't', {"a", "b"}, "tags to attach");
    deploy.intFlag("timeout", 0, 0, "seconds to wait");
    deploy.stringFlag("message", 'm', "", "a `text` for the deployment");
    // boolFlag returns the flag, so hidden can be set on it; hidden flags are left out of help and
    // completion.
    deploy.boolFlag("debug", 0, false, "debug output").hidden = true;

    // Left out of help, completion and suggestions, but still runnable when named.
    leaf("secret", "Hidden command").hidden = true;
  }

  Command& leaf(const std::string& use, const std::string& shortDesc) {
    return leaf(use, shortDesc, *root);
  }

  Command& leaf(const std::string& use, const std::string& shortDesc, Command& parent) {
    auto cmd = std::make_unique<Command>(use, shortDesc);
    // Every leaf gets this handler, which overwrites ran and args, so a test sees only the last
    // run.
    cmd->run = [this](Command& self, const Args& a) {
      ran = self.commandPath();
      args = a;
    };
    // add returns a reference to the command that parent now owns.
    return parent.add(std::move(cmd));
  }

  // Walks space-separated names from the root, matching name() only, so aliases are not found. An
  // empty path gives the root, and an unknown name throws logic_error.
  Command& find(const std::string& path) {
    Command* c = root.get();
    std::istringstream words(path);
    std::string word;
    while (words >> word) {
      Command* next = nullptr;
      for (const auto& child : c->commands())
        if (child->name() == word) next = child.get();
      if (!next) throw std::logic_error("no command " + path);
      c = next;
    }
    return *c;
  }

  void execute(const Args& words) { root->execute(words); }

  // The text of the usage error that the words produce ("" when none).
  std::string errorOf(const Args& words) {
    try {
      root->execute(words);
    } catch (const UsageError& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace skorra::cli::testing
