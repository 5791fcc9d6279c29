# zsh -f complete.zsh PREFIX LINE...: types each LINE and a TAB into an interactive zsh whose
# completion system finds orvane's function in PREFIX's installed directory, and prints what
# the function handed to compadd: one "word<TAB>display" line per candidate and "|" after
# each LINE; last, the file the function was loaded from.
zmodload zsh/zpty || exit 9
prefix=$1
shift
work=$(mktemp -d) || exit 9
# No EXIT trap: the pty's forked shell would run it too, and remove the files in use.
fail() { rm -rf -- $work; exit 9 }
capture=$work/capture
: >$capture

# The inner shell's only start-up file.
cat >$work/.zshrc <<SETUP
PS1='READY: ' RPROMPT=''
fpath=($prefix/share/zsh/vendor-completions \$fpath)
autoload -Uz compinit && compinit -u -D
# Records the candidates of each compadd call that adds matches, with their display texts.
compadd() {
    if (( \${@[(I)-[OAD]]} )); then builtin compadd "\$@"; return; fi
    local -a __words __shown
    local i=\${@[(i)-d]}
    (( i < \$# )) && __shown=("\${(@P)\${@[i+1]}}")
    builtin compadd -O __words -D __shown "\$@"
    for (( i = 1; i <= \$#__words; i++ )); do print -r -- "\$__words[i]	\$__shown[i]" >>$capture; done
    builtin compadd "\$@"
}
SETUP

# Input is written only while the line editor waits at its prompt: a shell that is still
# starting or running a command may discard what was typed ahead.
export ZDOTDIR=$work
zpty z zsh -d -i || fail
zpty -r -m z _ '*READY: *' || fail
integer n=0
for line in "$@"; do
    (( ++n ))
    zpty -w -n z "$line"$'\t'
    zpty -w -n z $'\C-u'
    zpty -w z "print -r -- '|' >>$capture; print -r -- LINE\$(( $n ))"
    zpty -r -m z _ "*LINE$n*READY: *" || fail
done
zpty -w z "print -r -- \"\$functions_source[_orvane]\" >>$capture; print -r -- LINE\$(( 0 ))"
zpty -r -m z _ '*LINE0*' || fail
zpty -d z
cat $capture
rm -rf -- $work
