/*
 * Drives the completion callback through a fresh Tree for each call and compares the candidates it
 * prints. It also runs the generated bash script under /bin/bash to see how the script passes
 * words to the program and turns the answer into COMPREPLY. The callback is reached by executing
 * the word "__complete" or "__completeNoDesc" as if it were a command. Each output line is a
 * candidate, optionally followed by a tab and its description, and the last line starts with a
 * colon. The bash fixture writes a throwaway program, the script and a driver into a per-test
 * directory, and removes that directory afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/command.hpp"
#include "cli/completion.hpp"
#include "cli_test_tree.hpp"

namespace skorra::cli {
namespace {

using testing::Tree;

// A new Tree per call, so flags set by one case's words never leak into the next case's
// candidates.
std::string completions(const Args& words) {
  Tree t;
  t.execute(words);
  return t.out.str();
}

// Command candidates come in name order, so "lo" gives login, logout, logs. An alias such as
// "vars" is resolved before the last word is completed, and after "help" the names of commands are
// offered instead of help's own arguments.
TEST(CliCompletion, CallbackOffersCommandsFlagsAndValidArgs) {
  struct Case {
    Args words;
    std::string out;
  };
  // A "--" prefix offers long forms only, while "-" offers each remaining flag's long form
  // followed by its shorthand. "-f" and "--json", once given, drop out, yet "-t x" still lets
  // "--tags" through because a string list may repeat. validArgs come in declared order, on before
  // off, without descriptions, and none are offered once the argument is given.
  const Case cases[] = {
      {{"__complete", "lo"},
       "login\tLog in to Skorra\nlogout\tRevoke the current session and forget it\n"
       "logs\tShow build, deploy or runtime logs\n:4\n"},
      {{"__completeNoDesc", "lo"}, "login\nlogout\nlogs\n:4\n"},
      {{"__complete", "--json", "vars", ""}, "delete\tDelete a variable\nset\tSet variables\n:4\n"},
      {{"__complete", "h"}, "help\tHelp about any command\n:4\n"},
      {{"__complete", "help", "va"}, "variables\tManage a service's variables\n:4\n"},
      {{"__complete", "help", "variables", "d"}, "delete\tDelete a variable\n:4\n"},
      {{"__complete", "pr-environments", ""}, "on\noff\n:4\n"},
      {{"__complete", "pr-environments", "on", ""}, ":4\n"},
      // Flags: own ones, then inherited ones, without those already given (lists excepted).
      {{"__complete", "logs", "--"},
       "--build\tbuild logs\n--follow\tkeep streaming\n--help\thelp for logs\n"
       "--lines\tnumber of lines\n--json\tprint JSON output\n:4\n"},
      {{"__complete", "logs", "-f", "--json", "-"},
       "--build\tbuild logs\n-b\tbuild logs\n--help\thelp for logs\n-h\thelp for logs\n"
       "--lines\tnumber of lines\n-n\tnumber of lines\n:4\n"},
      {{"__complete", "deploy", "-t", "x", "--t"},
       "--tags\ttags to attach\n--timeout\tseconds to wait\n:4\n"},
      // A flag's value, a command without offered words, and words after "--": file names.
      {{"__complete", "logs", "-n", ""}, ":0\n"},
      {{"__complete", "logs", "--lines", ""}, ":0\n"},
      {{"__complete", "whoami", ""}, ":0\n"},
      {{"__complete", "run", "--", "-"}, ":0\n"},
      // An unknown command: nothing at all.
      {{"__complete", "nosuch", ""}, ":1\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(completions(c.words), c.out) << ::testing::PrintToString(c.words);
}

// Each case yields only the closing colon line: "se" would otherwise reach the hidden secret
// command, and "--d" the hidden debug flag on deploy.
TEST(CliCompletion, HiddenCommandsAndFlagsAreNotOffered) {
  EXPECT_EQ(completions({"__complete", "se"}), ":4\n");
  EXPECT_EQ(completions({"__complete", "__"}), ":4\n");
  EXPECT_EQ(completions({"__complete", "deploy", "--d"}), ":4\n");
}

// Each shell's script must name the program and call back through " __complete " with a space on
// either side. The --no-descriptions variant switches the callback word to "__completeNoDesc", and
// the plain script must not contain that word at all.
TEST(CliCompletion, ShellSubcommandsPrintScriptsThatCallBack) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    std::string with = completions({"completion", shell});
    std::string without = completions({"completion", shell, "--no-descriptions"});
    EXPECT_NE(with.find("skorra"), std::string::npos) << shell;
    EXPECT_NE(with.find(" __complete "), std::string::npos) << shell;
    EXPECT_EQ(with.find("__completeNoDesc"), std::string::npos) << shell;
    EXPECT_NE(without.find(" __completeNoDesc "), std::string::npos) << shell;
  }
  // Shell subcommands take no arguments, so an extra word is reported as an unknown command under
  // the shell subcommand's full path.
  Tree t;
  EXPECT_EQ(t.errorOf({"completion", "bash", "extra"}),
            "unknown command \"extra\" for \"skorra completion bash\"");
}

// Runs the bash script against a stand-in program that answers like the callback and records
// the words it was given.
class CliBashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails on systems without an executable /bin/bash.
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    // The directory name joins the process id and the test name, so concurrent test processes and
    // the tests of this fixture do not share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("cli-bash-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // dir_ stays empty when SetUp skipped before assigning it, so nothing is removed in that case.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Completes `line` with a program whose callback prints `answer`; returns the candidates, one
  // per line, and the words the program received in `received`.
  std::string complete(const std::string& line, const std::string& answer, bool descriptions,
                       std::string& received) {
    const auto program = dir_ / "fakeprog";
    {
      std::ofstream p(program);
      // The program records its arguments as "[a][b]" in the args file, so an empty word shows as
      // "[]". It then prints the answer as a printf format, whose escapes turn the test's literal
      // \t and \n into tabs and newlines.
      p << "#!/bin/bash\nprintf '[%s]' \"$@\" > '" << (dir_ / "args").string() << "'\nprintf '"
        << answer << "'\n";
    }
    // owner_all sets the execute bit, which is needed because bash finds fakeprog by PATH lookup.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    {
      std::ofstream s(dir_ / "script.bash");
      s << bashCompletionScript("fakeprog", descriptions);
    }
    {
      std::ofstream d(dir_ / "drive.bash");
      // The driver recreates the variables bash sets before calling a completion function: the
      // line, the cursor at its end, the words split on whitespace, an empty last word when the
      // line ends in a space, and the index of the last word. It then stores COMPREPLY one entry
      // per line.
      d << "source '" << (dir_ / "script.bash").string() << "'\n"
        << "COMP_LINE='" << line << "'\nCOMP_POINT=${#COMP_LINE}\n"
        << "read -r -a COMP_WORDS <<< \"$COMP_LINE\"\n"
        << "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        << "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        << "__fakeprog_complete 2>/dev/null\n"
        << "printf '%s\\n' \"${COMPREPLY[@]}\" > '" << (dir_ / "reply").string() << "'\n";
    }
    // Putting dir_ first in PATH makes the script's call to fakeprog reach the program written
    // above.
    std::string cmd = "cd '" + dir_.string() + "' && PATH='" + dir_.string() +
                      ":/usr/bin:/bin' /bin/bash drive.bash";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // slurp of a missing file returns an empty string, so a script that never called the program
    // shows up as received "".
    received = slurp(dir_ / "args");
    return slurp(dir_ / "reply");
  }

  // Reads a whole file into a string by iterating its stream buffer, keeping tabs and newlines as
  // they are.
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
};

TEST_F(CliBashCompletion, PassesTheWordsAndOffersTheCandidates) {
  std::string received;
  // A single candidate is inserted as its bare word, with the description dropped.
  EXPECT_EQ(complete("fakeprog --json vars s", "set\\tSet variables\\n:4\\n", true, received),
            "set\n");
  EXPECT_EQ(received, "[__complete][--json][vars][s]");

  // With two or more candidates each description is shown in parentheses and the names are padded
  // to the longest: login (5 characters) gets two spaces, logs (4) gets three.
  EXPECT_EQ(complete("fakeprog ", "login\\tLog in\\nlogs\\tShow logs\\n:4\\n", true, received),
            "login  (Log in)\nlogs   (Show logs)\n");
  // A line ending in a space sends an empty last word, recorded as "[]".
  EXPECT_EQ(received, "[__complete][]");

  EXPECT_EQ(complete("fakeprog lo", "login\\nlogs\\n:4\\n", false, received), "login\nlogs\n");
  EXPECT_EQ(received, "[__completeNoDesc][lo]");

  // No candidates leave COMPREPLY empty, and printf '%s\n' with no arguments still prints one
  // newline, hence "\n".
  EXPECT_EQ(complete("fakeprog nosuch ", ":1\\n", true, received), "\n");
}

}  // namespace
}  // namespace skorra::cli
