// The completion scripts. Each one asks the program itself for candidates through the hidden
// callback command and reads back one candidate per line ("word<TAB>description") and a last
// line ":<directive>", a bit set: 1 error (offer nothing), 2 no space after the word, 4 no file
// names when there is no candidate.

#include <cctype>
#include <string>

#include "cli/completion.hpp"

namespace skorra::cli {
namespace {

// Every character that is not a letter or digit becomes '_' in the function name, so "my-tool"
// gives "my_tool" and can be used in shell function names. @PROG@ keeps the name verbatim. Each
// search resumes after the inserted text.
std::string fill(std::string script, const std::string& program, bool descriptions) {
  std::string function;
  for (char c : program) function += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  const std::string callback = descriptions ? Completer::kCallback : Completer::kCallbackNoDesc;
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t pos = script.find(from); pos != std::string::npos;
         pos = script.find(from, pos + to.size()))
      script.replace(pos, from.size(), to);
  };
  replace("@FN@", function);
  replace("@CALLBACK@", callback);
  replace("@PROG@", program);
  return script;
}

// Takes the line up to the cursor and splits it into words. When the line does not end in a blank
// and holds more than the program word, the last word is the partial; otherwise the partial is
// empty. The last output line is read as the directive. "-o default" lets bash fall back to file
// names, and directive bits 1, and 4 with no candidates, turn that off. With partial "--out=fi"
// and current word "fi" ("=" breaks words), strip is "--out=" and "--out=file" is offered as
// "file".
const char* const kBash = R"SCRIPT(# bash completion for @PROG@
# Load it with: source <(@PROG@ completion bash)

__@FN@_complete() {
    local line="${COMP_LINE:0:COMP_POINT}"
    local -a words=()
    read -r -a words <<< "$line"
    local partial=""
    if [[ -n $line && $line != *[[:space:]] ]] && (( ${#words[@]} > 1 )); then
        partial="${words[${#words[@]}-1]}"
        unset "words[${#words[@]}-1]"
    fi
    (( ${#words[@]} > 0 )) || return 0
    local program="${words[0]}"
    [[ $program == "~/"* ]] && program="$HOME/${program:2}"

    local -a lines=()
    local entry
    while IFS= read -r entry; do
        lines+=("$entry")
    done < <("$program" @CALLBACK@ "${words[@]:1}" "$partial" 2>/dev/null)

    local directive=0
    local n=${#lines[@]}
    if (( n > 0 )) && [[ ${lines[n-1]} == :* ]]; then
        directive=${lines[n-1]:1}
        unset "lines[n-1]"
    fi
    COMPREPLY=()
    if (( directive & 1 )); then
        compopt +o default 2>/dev/null
        return 0
    fi
    if (( directive & 2 )); then
        compopt -o nospace 2>/dev/null
    fi

    # Bash replaces only the part of the word after the last word-break character (such as
    # "=" or ":"), so that part alone is offered.
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local strip=""
    if [[ -n $cur && $partial != "$cur" && $partial == *"$cur" ]]; then
        strip="${partial%"$cur"}"
    fi

    local -a names=() descriptions=()
    for entry in "${lines[@]}"; do
        [[ -z $entry ]] && continue
        names+=("${entry%%$'\t'*}")
        if [[ $entry == *$'\t'* ]]; then
            descriptions+=("${entry#*$'\t'}")
        else
            descriptions+=("")
        fi
    done
    if (( ${#names[@]} == 0 )); then
        if (( directive & 4 )); then
            compopt +o default 2>/dev/null
        fi
        return 0
    fi
    local i width=0
    if (( ${#names[@]} == 1 )); then
        COMPREPLY=("${names[0]#"$strip"}")
        return 0
    fi
    # Several candidates: list each with its description; bash inserts only their common prefix.
    for i in "${!names[@]}"; do
        (( ${#names[i]} > width )) && width=${#names[i]}
    done
    for i in "${!names[@]}"; do
        if [[ -n ${descriptions[i]} ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "${names[i]#"$strip"}" "${descriptions[i]}")")
        else
            COMPREPLY+=("${names[i]#"$strip"}")
        fi
    done
    return 0
}

complete -o default -F __@FN@_complete @PROG@
)SCRIPT";

// zsh words are 1-based: words[1] is the program, words[CURRENT] the partial, and words 2 to
// CURRENT-1 the context. Colons in names are escaped because _describe splits name from
// description at ':'. Bit 2 adds -S '' so no suffix follows. Returning 1 offers nothing; without
// candidates and without bit 4, _files offers file names. The funcstack test lets the same text
// work both when sourced and when autoloaded as _PROG.
const char* const kZsh = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
# Load it with: source <(@PROG@ completion zsh)

__@FN@_complete() {
    local program=${words[1]}
    [[ $program == '~/'* ]] && program=$HOME/${program#\~/}
    local partial=${words[CURRENT]}
    local -a context lines candidates
    context=("${(@)words[2,CURRENT-1]}")
    lines=("${(@f)$("$program" @CALLBACK@ "${context[@]}" "$partial" 2>/dev/null)}")

    local directive=0
    if [[ ${lines[-1]} == :* ]]; then
        directive=${lines[-1]#:}
        lines[-1]=()
    fi
    (( directive & 1 )) && return 1

    local entry name
    for entry in "${lines[@]}"; do
        [[ -z $entry ]] && continue
        name=${entry%%$'\t'*}
        name=${name//:/\\:}
        if [[ $entry == *$'\t'* ]]; then
            candidates+=("$name:${entry#*$'\t'}")
        else
            candidates+=("$name")
        fi
    done
    if (( ${#candidates} > 0 )); then
        if (( directive & 2 )); then
            _describe -t values 'completions' candidates -S ''
        else
            _describe -t values 'completions' candidates
        fi
        return
    fi
    (( directive & 4 )) && return 1
    _files
}

if [[ ${funcstack[1]} == _@PROG@ ]]; then
    # Autoloaded from $fpath: this file is the completion function itself.
    __@FN@_complete "$@"
else
    compdef __@FN@_complete @PROG@
fi
)SCRIPT";

// The prepare function is the rule's condition, and its status decides whether the rule applies.
// The rule has -f and its candidates come from the global list. On an error it returns 0 with an
// empty list, so nothing is offered. With candidates it returns 0. With none it returns 0 only
// when bit 4 is set, which keeps file names off; otherwise the rule does not apply and fish offers
// file names. "complete -e" first erases earlier rules, so loading the script again does not stack
// them.
const char* const kFish = R"SCRIPT(# fish completion for @PROG@
# Load it with: @PROG@ completion fish | source

function __@FN@_prepare_completions
    set -g __@FN@_completions
    set -l tokens (commandline -opc)
    set -l partial (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l out ($program @CALLBACK@ $tokens "$partial" 2>/dev/null)

    set -l directive 0
    if test (count $out) -gt 0; and string match -qr '^:[0-9]+$' -- $out[-1]
        set directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
    end
    if test (math "$directive % 2") -eq 1
        # An error: offer nothing, not even file names.
        return 0
    end
    for entry in $out
        if test -n "$entry"
            set -a __@FN@_completions $entry
        end
    end
    if test (count $__@FN@_completions) -gt 0
        return 0
    end
    # Without candidates, file names are offered unless the program said otherwise.
    test (math "floor($directive / 4) % 2") -eq 1
end

complete -c @PROG@ -e
complete -c @PROG@ -n '__@FN@_prepare_completions' -f -a '$__@FN@_completions'
)SCRIPT";

// Only elements that start before the cursor are used. String constants contribute their unquoted
// value, other elements their raw text. A non-empty word to complete is itself the last element,
// so it is dropped from the context. Returning '' stops PowerShell's own file completion (on bit
// 1, or with no results when bit 4 is set). A lone candidate gets a trailing blank unless bit 2 is
// set, and an empty description falls back to the name.
const char* const kPowershell = R"SCRIPT(# powershell completion for @PROG@
# Load it with: @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $cursorPosition })
    $program = $elements[0].Extent.Text
    $words = @()
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    # The word under the cursor is the one completed; the words before it are its context.
    if ($wordToComplete -ne '' -and $words.Count -gt 0) {
        if ($words.Count -gt 1) { $words = $words[0..($words.Count - 2)] } else { $words = @() }
    }
    $partial = $wordToComplete
    if ($partial -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3.0' -or $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        # Older argument passing drops empty arguments; this one arrives as an empty word.
        $partial = '""'
    }

    $out = @(& $program @CALLBACK@ @words $partial 2>$null)
    $directive = 0
    if ($out.Count -gt 0 -and $out[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        if ($out.Count -gt 1) { $out = $out[0..($out.Count - 2)] } else { $out = @() }
    }
    if ($directive -band 1) {
        ''
        return
    }

    $results = @()
    foreach ($entry in $out) {
        if ($entry -eq '') { continue }
        $parts = $entry -split "`t", 2
        $name = $parts[0]
        $description = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $name }
        # A single candidate is completed with a blank after it, unless the program asked not to.
        $text = if ($out.Count -eq 1 -and -not ($directive -band 2)) { "$name " } else { $name }
        $results += [System.Management.Automation.CompletionResult]::new($text, $name, 'ParameterValue', $description)
    }
    if ($results.Count -eq 0) {
        if ($directive -band 4) {
            # Nothing to offer, and no file names either.
            ''
        }
        return
    }
    $results
}
)SCRIPT";

}  // namespace

std::string bashCompletionScript(const std::string& program, bool descriptions) {
  return fill(kBash, program, descriptions);
}

std::string zshCompletionScript(const std::string& program, bool descriptions) {
  return fill(kZsh, program, descriptions);
}

std::string fishCompletionScript(const std::string& program, bool descriptions) {
  return fill(kFish, program, descriptions);
}

std::string powershellCompletionScript(const std::string& program, bool descriptions) {
  return fill(kPowershell, program, descriptions);
}

}  // namespace skorra::cli
