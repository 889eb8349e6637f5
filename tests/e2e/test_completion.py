"""Shell completion through the real shells: the generated scripts call the binary back."""

import os
import shutil
import subprocess

import pytest

from conftest import BINARY


@pytest.fixture
def shell_env(tmp_path):
    # The scripts call the program by name, so it must be found on PATH.
    bindir = tmp_path / "bin"
    bindir.mkdir()
    (bindir / "skorra").symlink_to(os.path.abspath(BINARY))
    return {"PATH": f"{bindir}:/usr/bin:/bin", "HOME": str(tmp_path), "TERM": "dumb",
            "SKORRA_API_URL": "http://127.0.0.1:9"}


def run(shell_env, argv):
    proc = subprocess.run(argv, env=shell_env, capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    return proc


def need(program):
    if not shutil.which(program):
        pytest.skip(f"{program} is not installed")


BASH_DRIVER = """
source /usr/share/bash-completion/bash_completion
source <(skorra completion bash {flags})
complete_line() {{
  COMP_LINE="$1"; COMP_POINT=${{#COMP_LINE}}
  read -r -a COMP_WORDS <<< "$COMP_LINE"
  [[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
  COMPREPLY=()
  __skorra_complete skorra "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
  printf '%s\\n' "${{COMPREPLY[@]}}"
  echo ---
}}
complete_line "skorra log"
complete_line "skorra projects cr"
complete_line "skorra sleep "
"""


@pytest.mark.parametrize("flags", ["", "--no-descriptions"])
def test_bash_completes_commands_subcommands_and_words(shell_env, flags):
    need("bash")
    if not os.path.exists("/usr/share/bash-completion/bash_completion"):
        pytest.skip("bash-completion is not installed")
    out = run(shell_env, ["bash", "-c", BASH_DRIVER.format(flags=flags)]).stdout
    top, sub, words, _ = out.split("---\n")
    names = [line.split()[0] for line in top.splitlines()]
    assert names == ["login", "logout", "logs"]
    if flags:
        assert top.splitlines() == ["login", "logout", "logs"]
    else:
        assert "(Revoke the current session and forget it)" in top
    assert sub.splitlines() == ["create"]
    assert sorted(line.split()[0] for line in words.splitlines()) == ["off", "on"]


def test_fish_completes_through_the_script(shell_env):
    need("fish")
    out = run(shell_env, ["fish", "-c", "skorra completion fish | source; "
                                        "complete -C 'skorra log'; complete -C 'skorra projects cr'"]).stdout
    lines = out.splitlines()
    assert [l.split("\t")[0] for l in lines] == ["login", "logout", "logs", "create"]
    assert lines[1] == "logout\tRevoke the current session and forget it"


def test_zsh_loads_the_script(shell_env):
    need("zsh")
    proc = run(shell_env, ["zsh", "-c", "autoload -U compinit && compinit -u && "
                                        "source <(skorra completion zsh) && print -r -- ${_comps[skorra]}"])
    assert proc.stdout.strip() == "__skorra_complete"
    assert proc.stderr == ""
