/*
 * Exercises how Command::execute turns words into a command, flags and positional arguments on a
 * Tree. The cases cover usage error texts, suggestions for unknown commands, flag syntax, "--"
 * handling, persistent and required flags, help and version handling, and the programming errors
 * that flag definitions throw. Most cases build a fresh Tree so no flag values or output carry
 * over. Errors are read through Tree::errorOf, which catches UsageError.
 */
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cli_test_tree.hpp"

namespace skorra::cli {
namespace {

using testing::Tree;

// Unknown flags are reported even before the command word. Required flags are listed sorted by
// name, not in the order they were marked, and --version exists only on the root.
TEST(CliParser, UsageErrorTexts) {
  struct Case {
    Args words;
    std::string text;
  };
  // Shorthand errors name the first unknown letter and show the rest of the word from it: in "-fx"
  // the f is read as follow and "-x" is shown. A control byte, a double quote and the byte \xff
  // are escaped in the quoted part, while a single quote and the valid two-byte é appear as they
  // are.
  const Case cases[] = {
      {{"pr-environments"}, "accepts 1 arg(s), received 0"},
      {{"variables", "delete", "A", "B"}, "accepts 1 arg(s), received 2"},
      {{"connect", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"variables", "set"}, "requires at least 1 arg(s), only received 0"},
      {{"run", "--"}, "requires at least 1 arg(s), only received 0"},
      {{"logs", "--nope"}, "unknown flag: --nope"},
      {{"--nope", "logs"}, "unknown flag: --nope"},
      {{"logs", "-x"}, "unknown shorthand flag: \"x\" in -x"},
      {{"logs", "-fx"}, "unknown shorthand flag: \"x\" in -x"},
      {{"logs", "-\x01"}, "unknown shorthand flag: \"\\x01\" in -\x01"},
      {{"logs", "-\""}, "unknown shorthand flag: \"\\\"\" in -\""},
      {{"logs", "-'"}, "unknown shorthand flag: \"'\" in -'"},
      {{"logs", "-f\u00e9x"}, "unknown shorthand flag: \"\u00e9\" in -\u00e9x"},
      {{"logs", "-\xff"}, "unknown shorthand flag: \"\\xff\" in -\xff"},
      {{"logs", "--lines"}, "flag needs an argument: --lines"},
      {{"logs", "-n"}, "flag needs an argument: \"n\" in -n"},
      {{"logs", "-fn"}, "flag needs an argument: \"n\" in -n"},
      {{"logs", "--lines", "abc"},
       "invalid argument \"abc\" for \"-n, --lines\" flag: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      {{"logs", "-n99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-n, --lines\" flag: strconv.ParseInt: "
       "parsing \"99999999999999999999\": value out of range"},
      {{"deploy", "--timeout=1.5"},
       "invalid argument \"1.5\" for \"--timeout\" flag: strconv.ParseInt: parsing \"1.5\": "
       "invalid syntax"},
      {{"whoami", "--json=maybe"},
       "invalid argument \"maybe\" for \"--json\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"deploy", "--tags", "a\"b"},
       "invalid argument \"a\\\"b\" for \"-t, --tags\" flag: parse error on line 1, column 2: bare "
       "\" in non-quoted-field"},
      {{"logs", "---x"}, "bad flag syntax: ---x"},
      {{"logs", "--=x"}, "bad flag syntax: --=x"},
      {{"template", "save"}, "required flag(s) \"code\", \"file\", \"name\" not set"},
      {{"template", "save", "--name", "n"}, "required flag(s) \"code\", \"file\" not set"},
      {{"login", "--version"}, "unknown flag: --version"},
  };
  for (const auto& c : cases) {
    Tree t;
    EXPECT_EQ(t.errorOf(c.words), c.text) << ::testing::PrintToString(c.words);
    // The handler's path stays empty, so a usage error stops execution before any handler runs.
    EXPECT_EQ(t.ran, "") << "no handler runs after a usage error";
    EXPECT_EQ(t.out.str(), "");
    EXPECT_EQ(t.err.str(), "") << "the parser prints nothing when silenced";
  }
}

TEST(CliParser, UnknownCommandSuggestsByDistanceAndPrefix) {
  struct Case {
    Args words;
    std::string text;
  };
  // Suggestions are matched case-insensitively and listed in name order. "logn" is one edit from
  // login and from logs, while "LOG" also gets logout because it is a prefix of it. Only the first
  // non-flag word is judged, so the "x" after "whoamii" plays no part.
  const Case cases[] = {
      {{"logn"},
       "unknown command \"logn\" for \"skorra\"\n\nDid you mean this?\n\tlogin\n\tlogs\n"},
      {{"LOG"},
       "unknown command \"LOG\" for \"skorra\"\n\nDid you mean this?\n\tlogin\n\tlogout\n\tlogs\n"},
      {{"--json", "whoamii", "x"},
       "unknown command \"whoamii\" for \"skorra\"\n\nDid you mean this?\n\twhoami\n"},
      // Two edits away (a swap of neighbours counts as two) is near enough; four is not.
      {{"lgoin"}, "unknown command \"lgoin\" for \"skorra\"\n\nDid you mean this?\n\tlogin\n"},
      {{"lgoinxx"}, "unknown command \"lgoinxx\" for \"skorra\""},
      // Hidden commands and the help command are never suggested.
      {{"secre"}, "unknown command \"secre\" for \"skorra\""},
      {{"hel"}, "unknown command \"hel\" for \"skorra\""},
      {{"zzzzzz"}, "unknown command \"zzzzzz\" for \"skorra\""},
  };
  for (const auto& c : cases) {
    Tree t;
    EXPECT_EQ(t.errorOf(c.words), c.text) << ::testing::PrintToString(c.words);
  }
}

TEST(CliParser, FindsCommandsByNameAndAliasAmongFlags) {
  struct Case {
    Args words;
    std::string path;
    Args args;
  };
  // The path printed is always the command's name, so the aliases "vars" and "v" still run
  // variables set or delete. In the fifth case "delete" is taken as the value of --service, so the
  // path continues to set and X is the only argument.
  const Case cases[] = {
      {{"login"}, "skorra login", {}},
      {{"vars", "delete", "K"}, "skorra variables delete", {"K"}},
      {{"v", "set", "A=1", "B=2"}, "skorra variables set", {"A=1", "B=2"}},
      // The value of a flag written as the next word is not a command name, even when the
      // flag belongs to a command further along.
      {{"-s", "web", "variables", "set", "A=1"}, "skorra variables set", {"A=1"}},
      {{"variables", "--service", "delete", "set", "X"}, "skorra variables set", {"X"}},
      // A command without an argument rule takes and ignores stray words.
      {{"whoami", "extra", "words"}, "skorra whoami", {"extra", "words"}},
      {{"secret"}, "skorra secret", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Tree t;
    t.execute(c.words);
    EXPECT_EQ(t.ran, c.path);
    EXPECT_EQ(t.args, c.args);
  }
}

TEST(CliParser, FlagForms) {
  // One Tree is reused here, and each execute sets lines anew.
  Tree t;
  Command& logs = t.find("logs");
  t.execute({"logs", "--lines=5"});
  EXPECT_EQ(logs.getInt("lines"), 5);
  t.execute({"logs", "--lines", "6"});
  EXPECT_EQ(logs.getInt("lines"), 6);
  t.execute({"logs", "-n", "7"});
  EXPECT_EQ(logs.getInt("lines"), 7);
  t.execute({"logs", "-n8"});
  EXPECT_EQ(logs.getInt("lines"), 8);
  t.execute({"logs", "-n=9"});
  EXPECT_EQ(logs.getInt("lines"), 9);
  // In a combined group the booleans come first and the last letter may take the next word: -fbn
  // 10 sets follow, build and lines=10, leaving svc as the argument.
  t.execute({"logs", "-fbn", "10", "svc"});
  EXPECT_TRUE(logs.getBool("follow"));
  EXPECT_TRUE(logs.getBool("build"));
  EXPECT_EQ(logs.getInt("lines"), 10);
  EXPECT_EQ(t.args, Args{"svc"});
  // The value may also follow the last letter directly, so -fn11 gives 11.
  t.execute({"logs", "-fn11"});
  EXPECT_EQ(logs.getInt("lines"), 11);

  Tree u;
  Command& ulogs = u.find("logs");
  // A boolean never takes the next word; "=false" turns it off.
  u.execute({"logs", "--follow", "false"});
  EXPECT_TRUE(ulogs.getBool("follow"));
  EXPECT_EQ(u.args, Args{"false"});
  u.execute({"logs", "--follow=false"});
  EXPECT_FALSE(ulogs.getBool("follow"));
  // The short form also accepts "=" with a boolean word, here 0.
  u.execute({"logs", "-f=0"});
  EXPECT_FALSE(ulogs.getBool("follow"));
  // A value may itself begin with a hyphen.
  u.execute({"logs", "--lines", "-3"});
  EXPECT_EQ(ulogs.getInt("lines"), -3);
}

TEST(CliParser, DoubleDashEndsFlagsAndLoneDashIsPositional) {
  Tree t;
  // The first "--" ends flag parsing. Everything after it, including -v, --inspect and a second
  // "--", goes to the arguments unchanged, while -s before it still sets service.
  t.execute({"run", "-s", "web", "--", "node", "-v", "--inspect", "--", "app.js"});
  EXPECT_EQ(t.ran, "skorra run");
  EXPECT_EQ(t.args, (Args{"node", "-v", "--inspect", "--", "app.js"}));
  EXPECT_EQ(t.find("run").getString("service"), "web");

  Tree u;
  // A lone "-" is a positional word and does not stop flag parsing, so --shared after it still
  // sets shared.
  u.execute({"run", "cat", "-", "--shared"});
  EXPECT_EQ(u.args, (Args{"cat", "-"}));
  EXPECT_TRUE(u.find("run").getBool("shared"));

  // Without "--", an option meant for the child is read as a flag of run.
  Tree w;
  EXPECT_EQ(w.errorOf({"run", "node", "-e", "1"}), "unknown shorthand flag: \"e\" in -e");
  // Words after "--" are not command names either.
  Tree x;
  x.execute({"run", "--", "login"});
  EXPECT_EQ(x.ran, "skorra run");
  EXPECT_EQ(x.args, Args{"login"});
}

TEST(CliParser, PersistentFlagsBeforeAndAfterThePath) {
  // The root's json flag is persistent, so it is parsed before the command word, between group and
  // subcommand, and after arguments. "=true" is an explicit form, and every form also sets the
  // bound field.
  for (const Args& words : {Args{"--json", "whoami"}, Args{"whoami", "--json"},
                            Args{"variables", "--json", "set", "A=1"},
                            Args{"variables", "set", "A=1", "--json=true"}}) {
    Tree t;
    t.execute(words);
    EXPECT_TRUE(t.json) << ::testing::PrintToString(words);
    EXPECT_TRUE(t.root->getBool("json"));
    EXPECT_TRUE(t.find("whoami").getBool("json")) << "inherited flags read through any command";
    // changed reports that the flag was given, not merely that its value is true.
    EXPECT_TRUE(t.root->changed("json"));
  }
  Tree t;
  t.execute({"whoami"});
  EXPECT_FALSE(t.json);
  EXPECT_FALSE(t.root->changed("json"));
}

TEST(CliParser, ChangedTellsGivenFromDefault) {
  Tree t;
  Command& logs = t.find("logs");
  // Giving 100 explicitly, equal to the default, still marks lines as changed.
  t.execute({"logs", "--lines", "100"});
  EXPECT_TRUE(logs.changed("lines"));
  EXPECT_FALSE(logs.changed("follow"));
  EXPECT_EQ(logs.getInt("lines"), 100);

  // A required flag set to the empty text counts as given.
  Tree u;
  // "--name" followed by "" and "--file=" both give empty values, which satisfy the required
  // check.
  u.execute({"template", "save", "--name", "", "--file=", "--code", "c"});
  EXPECT_EQ(u.ran, "skorra template save");
  EXPECT_TRUE(u.find("template save").changed("name"));
  EXPECT_EQ(u.find("template save").getString("name"), "");
}

TEST(CliParser, StringListsGatherAndReplaceTheDefault) {
  Tree t;
  Command& deploy = t.find("deploy");
  t.execute({"deploy"});
  EXPECT_EQ(deploy.getStringList("tags"), (std::vector<std::string>{"a", "b"}));
  // The first given value replaces the default [a,b]. Each value is read as one CSV record, so
  // "y,\"z,w\"" adds y and z,w, and "--tags=" adds nothing because an empty record has no fields.
  t.execute({"deploy", "--tags", "x", "-t", "y,\"z,w\"", "--tags=", "--tags=q"});
  EXPECT_EQ(deploy.getStringList("tags"), (std::vector<std::string>{"x", "y", "z,w", "q"}));
}

TEST(CliParser, GroupWithoutHandlerPrintsHelpForUnknownWord) {
  Tree t;
  // A group with no handler prints its help for an unknown word instead of failing, and runs
  // nothing.
  t.execute({"variables", "nosuch"});
  EXPECT_EQ(t.ran, "");
  EXPECT_NE(t.out.str().find("Usage:\n  skorra variables [command]"), std::string::npos);

  Tree u;
  u.execute({});
  EXPECT_EQ(u.ran, "");
  // rfind from position 0 checks that the output starts with the given text.
  EXPECT_EQ(
      u.out.str().rfind("Deploy and manage apps on Skorra\n\nUsage:\n  skorra [command]\n", 0), 0u);
}

TEST(CliParser, HelpFlagAndVersionFlag) {
  // Both forms print the root's version line, even after another flag.
  for (const Args& words : {Args{"--version"}, Args{"-v"}, Args{"--json", "-v"}}) {
    Tree t;
    t.execute(words);
    EXPECT_EQ(t.out.str(), "skorra version 20261005141914\n");
  }
  // --help after the command word, -h before it, and the help command all print login's help
  // without running its handler.
  for (const Args& words : {Args{"login", "--help"}, Args{"-h", "login"}, Args{"help", "login"},
                            Args{"login", "-h", "--bad-flag-after-help"}}) {
    Tree t;
    if (words.back() == "--bad-flag-after-help") {
      // Flags are read before the help flag is looked at.
      EXPECT_EQ(t.errorOf(words), "unknown flag: --bad-flag-after-help");
      continue;
    }
    t.execute(words);
    EXPECT_EQ(t.ran, "");
    EXPECT_EQ(t.out.str().rfind("Log in to Skorra\n\nUsage:\n  skorra login [flags]\n", 0), 0u)
        << t.out.str();
  }
}

TEST(CliParser, HelpCommandForUnknownTopic) {
  Tree t;
  // An unknown help topic writes a message and the root usage to the error stream, and nothing to
  // out.
  t.execute({"help", "nosuch"});
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(t.err.str().rfind("Unknown help topic [`nosuch`]\nUsage:\n  skorra [command]\n", 0), 0u)
      << t.err.str();
}

TEST(CliParser, HandlerExceptionsPassThrough) {
  Tree t;
  // Replaces the Tree's recording handler with one that throws.
  t.find("login").run = [](Command&, const Args&) { throw std::runtime_error("boom"); };
  // The inner block checks the message and rethrows, so EXPECT_THROW sees the same exception
  // escape execute; nothing is written to err.
  EXPECT_THROW(
      {
        try {
          t.execute({"login"});
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "boom");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(t.err.str(), "");
}

TEST(CliParser, ReportsErrorsWhenNotSilenced) {
  Tree t;
  // With errors not silenced the text is still thrown as UsageError, and it is also written to err
  // with an "Error: " prefix and a hint.
  t.root->silenceErrors = false;
  EXPECT_NE(t.errorOf({"logn"}), "");
  EXPECT_EQ(t.err.str().rfind("Error: unknown command \"logn\" for \"skorra\"\n", 0), 0u);
  EXPECT_NE(t.err.str().find("Run 'skorra --help' for usage.\n"), std::string::npos);

  Tree u;
  u.root->silenceErrors = false;
  // With usage also not silenced, the command's usage follows the error line.
  u.root->silenceUsage = false;
  EXPECT_EQ(u.errorOf({"connect", "a", "b"}), "accepts at most 1 arg(s), received 2");
  EXPECT_EQ(u.err.str().rfind("Error: accepts at most 1 arg(s), received 2\nUsage:\n  skorra "
                              "connect [SERVICE] [flags]\n",
                              0),
            0u)
      << u.err.str();
}

TEST(CliParser, FlagLookupAndProgrammingErrors) {
  Tree t;
  t.execute({"whoami"});
  // Each of these throws logic_error: reading an undefined flag, reading a flag with the wrong
  // type, defining a name or a shorthand twice ('f' already belongs to follow), and marking an
  // unknown flag required.
  EXPECT_THROW(t.find("whoami").getString("nosuch"), std::logic_error);
  EXPECT_THROW(t.find("logs").getString("lines"), std::logic_error) << "wrong type";
  EXPECT_THROW(t.find("logs").boolFlag("follow", 0, false, ""), std::logic_error);
  EXPECT_THROW(t.find("logs").boolFlag("other", 'f', false, ""), std::logic_error);
  EXPECT_THROW(t.find("logs").markRequired("nosuch"), std::logic_error);
  // A child's lookup of an inherited flag returns the same flag object as the root's.
  EXPECT_EQ(t.find("logs").lookupFlag("json"), t.root->lookupFlag("json"));
  EXPECT_EQ(t.find("template save").commandPath(), "skorra template save");
  // name() is the first word of the use text, and parent() is the command it was added to.
  EXPECT_EQ(t.find("variables set").name(), "set");
  EXPECT_EQ(t.find("variables set").parent(), &t.find("variables"));
}

TEST(CliParser, HelpFlagGivesWayToAnotherShortH) {
  Tree t;
  Command& host = t.leaf("host", "Show a host");
  // Claiming 'h' for another flag takes that shorthand from help.
  host.stringFlag("hostname", 'h', "", "host name");
  // "-h example.org" therefore sets hostname and runs the handler.
  t.execute({"host", "-h", "example.org"});
  EXPECT_EQ(t.ran, "skorra host");
  EXPECT_EQ(host.getString("hostname"), "example.org");
  t.ran.clear();
  t.execute({"host", "--help"});
  EXPECT_EQ(t.ran, "");
  // Help keeps only its long form, so its row starts with six spaces where "-h, " would otherwise
  // be.
  EXPECT_NE(t.out.str().find("      --help              help for host"), std::string::npos)
      << t.out.str();
}

TEST(CliParser, StandaloneCommandRunsWithoutDefaultCommands) {
  // As the nested "run" that "shell" executes: a tree of one command.
  Command run("run -- COMMAND [ARGS...]", "Run a local command");
  // Set explicitly, since this command is not inside a Tree.
  run.silenceErrors = run.silenceUsage = true;
  run.args = minimumNArgs(1);
  run.stringFlag("service", 's', "", "service");
  Args seen;
  run.run = [&](Command&, const Args& a) { seen = a; };
  run.execute({"--service", "api", "--", "sh", "-c", "exit 3"});
  EXPECT_EQ(seen, (Args{"sh", "-c", "exit 3"}));
  // Executing a lone command adds no help or completion subcommands to it.
  EXPECT_TRUE(run.commands().empty());
  EXPECT_EQ(run.getString("service"), "api");
}

}  // namespace
}  // namespace skorra::cli
