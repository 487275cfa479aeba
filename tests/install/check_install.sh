#!/bin/sh
# Installs the build into a temporary prefix, as a user or a packager would,
# and checks what lands there.
#
#   check_install.sh tree|programs|package BUILD_DIR APP_ID VERSION
#
# tree:     the files, the validators of the desktop entry and the AppStream
#           metadata, one application id everywhere, the manual pages render
# programs: the installed programs run from the prefix alone
# package:  the Debian package: its fields, its dependencies on Qt, its
#           contents against the install tree, its programs run
set -eu

check=$1
build=$(cd "$2" && pwd)
id=$3
version=$4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# man drops to its own user when run as root: let it read the pages.
chmod 755 "$scratch"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The installed files, as paths relative to the prefix, sorted.
listing() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

install_into() {
    cmake --install "$build" --prefix "$1" > "$scratch/install.log" ||
        { cat "$scratch/install.log" >&2; exit 1; }
}

# Runs an installed program with nothing from the build's environment: no
# display, no library path, a working directory outside the build.
run_clean() {
    (cd "$scratch/work" && env -i PATH=/usr/bin:/bin HOME="$scratch/work" "$@")
}

# The installed programs carry no path into the build folder: no run path,
# no mention of it anywhere in the installed files.
check_no_build_references() {
    for program in "$1"/bin/*; do
        if readelf -d "$program" | grep -E 'R(UN)?PATH' > /dev/null; then
            fail "$program has a run path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
        fi
    done
    if grep -r -l -F "$build" "$1" > "$scratch/refs"; then
        fail "installed files name the build folder: $(cat "$scratch/refs")"
    fi
}

check_programs_run() {
    prefix=$1
    mkdir -p "$scratch/work"
    for program in lexidrift lexidrift-cli; do
        got=$(run_clean "$prefix/bin/$program" --version) || fail "$program --version failed"
        # The first line; lexidrift-cli names its kernel set on the next.
        got=$(printf '%s\n' "$got" | head -n 1)
        [ "$got" = "$program $version" ] || fail "$program --version printed '$got', not '$program $version'"
    done
    # The recipes answer --help under their installed names.
    for program in lexidrift-shards lexidrift-slurm; do
        run_clean "$prefix/bin/$program" --help > "$scratch/help" || fail "$program --help failed"
        grep -q "^Usage: $program " "$scratch/help" || fail "$program --help: $(head -1 "$scratch/help")"
    done
    # The desktop application answers --help without a display.
    run_clean "$prefix/bin/lexidrift" --help > "$scratch/help" || fail "lexidrift --help failed"
    grep -q '^Usage: lexidrift ' "$scratch/help" || fail "lexidrift --help: $(head -1 "$scratch/help")"

    printf 'hay hay needle hay' > "$scratch/work/doc.txt"
    run_clean "$prefix/bin/lexidrift-cli" run --document doc.txt --search needle --population 100 --json \
        > "$scratch/run.json" || fail "lexidrift-cli run failed"
    grep -q '"selection_start": 8, "selection_length": 6, "match": "needle"' "$scratch/run.json" ||
        fail "lexidrift-cli run did not find the needle: $(cat "$scratch/run.json")"
    # The plot needs Qt's offscreen platform from the system's Qt.
    run_clean "$prefix/bin/lexidrift-cli" experiment --parameter population --trials 1 \
        --experiment-max-iterations 5 --points 2 --plot plot.svg > /dev/null || fail "lexidrift-cli --plot failed"
    grep -q '<svg' "$scratch/work/plot.svg" 2> /dev/null || fail "lexidrift-cli --plot wrote no SVG"
}

# The value of KEY= in a desktop entry.
entry_value() {
    sed -n "s/^$2=//p" "$1"
}

check_tree() {
    prefix=$scratch/prefix
    install_into "$prefix"
    desktop=share/applications/$id.desktop
    metainfo=share/metainfo/$id.metainfo.xml
    for file in bin/lexidrift bin/lexidrift-cli bin/lexidrift-shards bin/lexidrift-slurm; do
        [ -f "$prefix/$file" ] && [ -x "$prefix/$file" ] || fail "$file is missing or not executable"
    done
    for file in "$desktop" "$metainfo" share/icons/hicolor/scalable/apps/$id.svg \
        share/icons/hicolor/16x16/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
        share/man/man1/lexidrift.1 share/man/man1/lexidrift-cli.1 \
        share/man/man1/lexidrift-shards.1 share/man/man1/lexidrift-slurm.1; do
        [ -s "$prefix/$file" ] || fail "$file is missing"
    done
    # Only what a user runs or reads: no tests, benchmarks, build tools or libraries.
    listing "$prefix" | grep -E '(test|bench|render|\.a$|\.h$)' > "$scratch/extra" &&
        fail "installed but not for users: $(cat "$scratch/extra")"
    file "$prefix/share/icons/hicolor/16x16/apps/$id.png" | grep -q 'PNG image data, 16 x 16' ||
        fail "the 16 px icon is not a 16 x 16 PNG"

    # The validators: no error nor warning; of the desktop entry's hints only
    # the one about its two main categories, which users expect here.
    desktop-file-validate "$prefix/$desktop" > "$scratch/validate" 2>&1 ||
        fail "desktop-file-validate: $(cat "$scratch/validate")"
    grep -v 'contains more than one main category' "$scratch/validate" > "$scratch/validate.left" || true
    [ ! -s "$scratch/validate.left" ] || fail "desktop-file-validate: $(cat "$scratch/validate.left")"
    # AppStream's errors, warnings and infos; pedantic notes (an upper-case
    # letter in the id) are not asked for.
    appstreamcli validate --no-net --no-color "$prefix/$metainfo" > "$scratch/validate" 2>&1 ||
        fail "appstreamcli validate: $(cat "$scratch/validate")"
    if grep -E '^[EWI]: ' "$scratch/validate" > /dev/null; then
        fail "appstreamcli validate: $(cat "$scratch/validate")"
    fi

    # One application id: file names, the entry's icon, the metadata's id and
    # launchable, and the application's desktop file name.
    [ "$(entry_value "$prefix/$desktop" Icon)" = "$id" ] || fail "the entry's Icon is not $id"
    exec_name=$(entry_value "$prefix/$desktop" Exec)
    [ -x "$prefix/bin/$exec_name" ] || fail "the entry's Exec '$exec_name' is not an installed program"
    grep -q "<id>$id</id>" "$prefix/$metainfo" || fail "the metadata's id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/$metainfo" ||
        fail "the metadata launches no $id.desktop"
    grep -q "<release version=\"$version\"" "$prefix/$metainfo" || fail "the metadata has no release $version"
    # Qt keeps the literal in UTF-16: drop the zero bytes to find it.
    tr -d '\000' < "$prefix/bin/lexidrift" | grep -a -q -F "$id" || fail "lexidrift does not name itself $id"

    # The manual pages render without a warning and carry the programs' help.
    for page in lexidrift lexidrift-cli lexidrift-shards lexidrift-slurm; do
        MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1" \
            > "$scratch/$page.txt" 2> "$scratch/man.err" || fail "man -l $page.1 failed"
        # A long word that cannot be broken at this width is layout, not a fault.
        grep -v -E 'cannot (adjust|break) line' "$scratch/man.err" > "$scratch/man.warnings" || true
        [ ! -s "$scratch/man.warnings" ] || fail "man -l $page.1: $(cat "$scratch/man.warnings")"
        grep -q "$page $version" "$scratch/$page.txt" || fail "$page.1 names no version $version"
        case $page in
            lexidrift|lexidrift-cli) grep -q -e '--version' "$scratch/$page.txt" || fail "$page.1 does not describe --version" ;;
        esac
    done
    # The recipes' pages carry their own names and what they need.
    grep -q 'lexidrift-shards \[-n SHARDS\]' "$scratch/lexidrift-shards.txt" || fail "lexidrift-shards.1 lacks its usage"
    grep -q 'rsync' "$scratch/lexidrift-shards.txt" || fail "lexidrift-shards.1 does not say it needs rsync"
    grep -q -e '--kill-on-invalid-dep=yes' "$scratch/lexidrift-slurm.txt" || fail "lexidrift-slurm.1 lacks how a failed shard ends the merge"
    for text in 'RUN COMMAND' 'GENERATE COMMAND' 'EXPERIMENT COMMAND' '--population N' 'EXIT STATUS'; do
        grep -q -e "$text" "$scratch/lexidrift-cli.txt" || fail "lexidrift-cli.1 lacks '$text'"
    done
}

check_package() {
    arch=$(dpkg --print-architecture)
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; exit 1; }
    deb=$scratch/package/lexidrift_${version}_$arch.deb
    [ -f "$deb" ] || { fail "no $(basename "$deb"): $(ls "$scratch/package")"; exit 1; }

    dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Suggests > "$scratch/fields"
    for field in "Package: lexidrift" "Version: $version" "Architecture: $arch"; do
        grep -q -x "$field" "$scratch/fields" || fail "the package lacks '$field'"
    done
    depends=$(sed -n 's/^Depends: //p' "$scratch/fields")
    for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6printsupport6 libc6; do
        echo "$depends" | grep -q -E "(^|, )$library( |,|$)" || fail "Depends lacks $library: $depends"
    done
    # Every dependency names a package that this machine has installed: the
    # names came from the binaries' libraries, not from a list.
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | while read -r name; do
        dpkg-query -W "$name" > /dev/null 2>&1 || echo "$name"
    done > "$scratch/unknown"
    [ ! -s "$scratch/unknown" ] || fail "Depends names packages unknown here: $(cat "$scratch/unknown")"
    # The recipes' programs: GNU parallel, and over ssh rsync; Slurm's
    # client for the array jobs.
    recommends=$(sed -n 's/^Recommends: //p' "$scratch/fields")
    for name in parallel rsync openssh-client; do
        echo "$recommends" | grep -q -E "(^|, )$name( |,|$)" || fail "Recommends lacks $name: $recommends"
    done
    grep -q -x 'Suggests: slurm-client' "$scratch/fields" || fail "the package does not suggest slurm-client"
    echo "$recommends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | while read -r name; do
        dpkg-query -W "$name" > /dev/null 2>&1 || echo "$name"
    done > "$scratch/unknown"
    [ ! -s "$scratch/unknown" ] || fail "Recommends names packages unknown here: $(cat "$scratch/unknown")"

    # The package holds exactly the install tree, below /usr.
    install_into "$scratch/tree/usr"
    listing "$scratch/tree" > "$scratch/tree.list"
    dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort > "$scratch/deb.list"
    diff -u "$scratch/tree.list" "$scratch/deb.list" > "$scratch/diff" ||
        fail "the package's contents differ from the install tree: $(cat "$scratch/diff")"

    # Installing the package would change this machine: unpack it instead and
    # run its programs, stripped as they are shipped.
    dpkg-deb --extract "$deb" "$scratch/root"
    check_programs_run "$scratch/root/usr"
}

case $check in
    tree) check_tree ;;
    programs)
        install_into "$scratch/prefix"
        check_no_build_references "$scratch/prefix"
        check_programs_run "$scratch/prefix"
        ;;
    package) check_package ;;
    *) echo "usage: $0 tree|programs|package BUILD_DIR APP_ID VERSION" >&2; exit 2 ;;
esac

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install $check: all checks passed"
