#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder it may not use, or when code
# outside src/app links Qt Widgets. The folders and what each may use, lowest first:
#   crypto        (nothing of ours)
#   format        crypto
#   fs            (nothing of ours)
#   engine        crypto format fs
#   app/desktop   fs
#   app           crypto format fs engine app/desktop
#   cli           crypto format fs engine
#   check_layers.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SOURCE_DIR}/src

declare -A allowed=(
    [crypto]=""
    [format]="crypto"
    [fs]=""
    [engine]="crypto format fs"
    [app/desktop]="fs"
    [app]="crypto format fs engine app/desktop"
    [cli]="crypto format fs engine"
)

failures=0
while IFS= read -r -d '' file; do
    relative=${file#"$src"/}
    folder=${relative%/*}
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "$relative: in no known folder (add it to tests/layers/check_layers.sh)"
        failures=$((failures + 1))
        continue
    fi
    while IFS= read -r included; do
        case $included in
        */*) ;;
        *) # beside the including file
            if [ ! -e "$src/$folder/$included" ]; then
                echo "$relative: includes \"$included\", which is not in $folder/"
                failures=$((failures + 1))
            fi
            continue ;;
        esac
        target=${included%/*}
        [ "$target" = "$folder" ] && continue
        ok=0
        for use in ${allowed[$folder]}; do
            [ "$target" = "$use" ] && ok=1
        done
        if [ $ok -eq 0 ]; then
            echo "$relative: includes \"$included\", but $folder may use only: ${allowed[$folder]:-nothing of ours}"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)

while IFS= read -r -d '' list; do
    relative=${list#"$src"/}
    case $relative in app/CMakeLists.txt) continue ;; esac
    if grep -q 'Qt6::Widgets' "$list"; then
        echo "$relative: links Qt Widgets, which only src/app may"
        failures=$((failures + 1))
    fi
done < <(find "$src" -name CMakeLists.txt -print0)

if [ $failures -ne 0 ]; then
    echo "$failures include(s) or link(s) against the layers"
    exit 1
fi
echo "every include follows the layers"
