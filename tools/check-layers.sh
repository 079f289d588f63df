#!/usr/bin/env bash
# Checks that includes follow the target graph: platform code never includes system code, and each
# system folder includes only the folders it builds on.
set -u
cd "$(dirname "$0")/../src" || exit 2
status=0
# folder -> system folders it may include (platform/ is open to all system code)
declare -A allowed=(
    [core]="core"
    [identity]="identity core"
    [shell]="shell identity core"
    [signin]="signin shell identity core"
    [survey]="survey shell identity core"
    [home]="home survey shell identity core"
    [snapshot]="snapshot home shell identity core"
)
system="core identity shell signin survey home snapshot app"
check() {  # $1 folder, $2 allowed list
    local folder=$1 allow=" $2 " hits
    [ -d "$folder" ] || return 0
    for target in $system; do
        [[ "$allow" == *" $target "* ]] && continue
        hits=$(grep -rnE "#include \"$target/" "$folder" 2>/dev/null)
        if [ -n "$hits" ]; then
            echo "$folder must not include $target/:"
            echo "$hits"
            status=1
        fi
    done
}
check platform ""
check gtk ""
for folder in "${!allowed[@]}"; do check "$folder" "${allowed[$folder]}"; done
[ $status -eq 0 ] && echo "layering: ok"
exit $status
