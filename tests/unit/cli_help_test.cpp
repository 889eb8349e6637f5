/*
 * Checks the layout of help text by executing a Tree and comparing what it writes to the captured
 * output. The cases cover the root's command list, a leaf's flag table with types and defaults, a
 * group's aliases and subcommands, a runnable group's two usage lines and the completion command's
 * shells.
 */
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cli_test_tree.hpp"

namespace skorra::cli {
namespace {

using testing::Tree;

TEST(CliHelp, RootListsVisibleCommandsSortedByName) {
  Tree t;
  // With no words the root, which has no handler, prints its own help.
  t.execute({});
  // The hidden secret command is absent, while help and completion, which the Tree never adds,
  // appear. Names share one column, wide enough for pr-environments (15 characters) plus a space.
  EXPECT_EQ(t.out.str(),
            "Deploy and manage apps on Skorra\n"
            "\n"
            "Usage:\n"
            "  skorra [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion      Generate a shell completion script\n"
            "  connect         Open a database shell\n"
            "  deploy          Deploy the linked service\n"
            "  help            Help about any command\n"
            "  login           Log in to Skorra\n"
            "  logout          Revoke the current session and forget it\n"
            "  logs            Show build, deploy or runtime logs\n"
            "  pr-environments Create an environment for every pull request of the linked "
            "project\n"
            "  run             Run a local command with the service's variables injected\n"
            "  template        Export or save templates\n"
            "  variables       Manage a service's variables\n"
            "  whoami          Show the current user\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for skorra\n"
            "      --json      print JSON output\n"
            "  -v, --version   version for skorra\n"
            "\n"
            "Use \"skorra [command] --help\" for more information about a command.\n");
}

TEST(CliHelp, CommandShowsFlagsWithTypesAndDefaults) {
  Tree t;
  Command& deploy = t.find("deploy");
  // The added flag has a two-line description and a non-empty default, so the indent of the second
  // line and the quoted default can both be checked.
  deploy.stringFlag("region", 0, "eu-west", "where to run\nsecond line");
  // The trailing spaces and newline of longDesc are trimmed, and longDesc replaces the short
  // description at the top.
  deploy.longDesc = "Deploy the linked service from the current directory.  \n";
  t.execute({"deploy", "--help"});
  // Flags appear by long name. The type word is the flag's kind (string, strings, int) unless the
  // usage holds a backquoted word, as "text" for --message, which loses its quotes. Defaults are
  // shown only when not zero or empty: strings quoted, lists in brackets. The hidden debug flag is
  // omitted, and the persistent json flag sits under Global Flags.
  EXPECT_EQ(t.out.str(),
            "Deploy the linked service from the current directory.\n"
            "\n"
            "Usage:\n"
            "  skorra deploy [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help            help for deploy\n"
            "  -m, --message text    a text for the deployment\n"
            "      --region string   where to run\n"
            "                        second line (default \"eu-west\")\n"
            "  -t, --tags strings    tags to attach (default [a,b])\n"
            "      --timeout int     seconds to wait\n"
            "\n"
            "Global Flags:\n"
            "      --json   print JSON output\n");

  // Tree u is fresh because t's output already holds the deploy help.
  Tree u;
  u.execute({"logs", "-h"});
  // An int default prints bare, without quotes.
  EXPECT_NE(u.out.str().find("  -n, --lines int   number of lines (default 100)\n"),
            std::string::npos)
      << u.out.str();
}

TEST(CliHelp, GroupShowsAliasesAndSubcommands) {
  Tree t;
  // Help reached through an alias still shows the group under its name. Its usage ends with
  // "[command]" because it has no handler.
  t.execute({"help", "vars"});
  // Short names still get a column of twelve characters, as delete and set show here and the
  // shells in the completion help below.
  EXPECT_EQ(t.out.str(),
            "Manage a service's variables\n"
            "\n"
            "Usage:\n"
            "  skorra variables [command]\n"
            "\n"
            "Aliases:\n"
            "  variables, vars, v\n"
            "\n"
            "Available Commands:\n"
            "  delete      Delete a variable\n"
            "  set         Set variables\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for variables\n"
            "\n"
            "Global Flags:\n"
            "      --json   print JSON output\n"
            "\n"
            "Use \"skorra variables [command] --help\" for more information about a command.\n");
}

TEST(CliHelp, RunnableGroupShowsBothUseLines) {
  Tree t;
  // The group has a handler of its own and a subcommand, so its help shows both the use line with
  // "[flags]" and the "[command]" line.
  Command& service = t.leaf("service [NAME]", "Link or show a service");
  t.leaf("link NAME", "Link a service", service);
  t.execute({"service", "-h"});
  EXPECT_NE(
      t.out.str().find("Usage:\n  skorra service [NAME] [flags]\n  skorra service [command]\n"),
      std::string::npos)
      << t.out.str();
}

TEST(CliHelp, CompletionCommandAndItsShells) {
  Tree t;
  // completion without a shell prints its help, with the shells in name order.
  t.execute({"completion"});
  EXPECT_NE(t.out.str().find("Available Commands:\n"
                             "  bash        Generate the completion script for bash\n"
                             "  fish        Generate the completion script for fish\n"
                             "  powershell  Generate the completion script for powershell\n"
                             "  zsh         Generate the completion script for zsh\n"),
            std::string::npos)
      << t.out.str();
  Tree u;
  // --no-descriptions is a flag of the shell subcommand and so shows in its help.
  u.execute({"completion", "zsh", "--help"});
  EXPECT_NE(u.out.str().find("      --no-descriptions   disable completion descriptions\n"),
            std::string::npos)
      << u.out.str();
}

}  // namespace
}  // namespace skorra::cli
