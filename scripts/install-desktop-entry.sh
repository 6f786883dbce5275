#!/bin/sh
# Puts JOLTRAK into the desktop's menu, for this user:
#
#   ./install-desktop-entry.sh            writes the menu entry and its icon
#   ./install-desktop-entry.sh --remove   takes both away again
#
# It belongs in the game's folder, beside quorbel and its icons/ folder, and
# may be run from anywhere. It writes exactly these files, and nothing else:
#
#   $XDG_DATA_HOME/applications/quorbel.desktop
#   $XDG_DATA_HOME/icons/hicolor/<N>x<N>/apps/quorbel.png   N = 32, 48, 64, 128, 256
#
# ($XDG_DATA_HOME is ~/.local/share unless it is set to an absolute path.)
# The entry starts the launcher in its own folder, where the children find
# the tune and the cartridge. Run it again after moving the folder.
#
# Needs only a POSIX shell and dirname, sed, cat, mkdir, cp, mv, rm, rmdir.
set -eu

NAME=quorbel
SIZES="32 48 64 128 256"
LC_ALL=C
export LC_ALL

fail() {
    printf '%s: %s\n' "${0##*/}" "$1" >&2
    exit 1
}

case "$*" in
    "") remove=0 ;;
    --remove) remove=1 ;;
    *) printf 'usage: %s [--remove]\n' "$0" >&2; exit 2 ;;
esac

# Where the menu and the icon theme of this user live.
data=${XDG_DATA_HOME:-}
case "$data" in
    /*) ;;
    *) [ -n "${HOME:-}" ] || fail "neither XDG_DATA_HOME nor HOME is set"
       data=$HOME/.local/share ;;
esac
entry=$data/applications/$NAME.desktop

icon() {
    printf '%s/icons/hicolor/%sx%s/apps/%s.png' "$data" "$1" "$1" "$NAME"
}

if [ "$remove" = 1 ]; then
    removed=""
    for size in "" $SIZES; do
        if [ -z "$size" ]; then path=$entry; else path=$(icon "$size"); fi
        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -f -- "$path"
            removed=$removed${removed:+, }$path
        fi
        # The icon's folders, when this script made them and they are empty
        # now; a folder holding anything else stays.
        [ -z "$size" ] || rmdir -- "${path%/*}" "${path%/apps/*}" 2>/dev/null || :
    done
    if [ -n "$removed" ]; then
        printf 'removed %s\n' "$removed"
    else
        printf 'nothing to remove: there is no %s\n' "$entry"
    fi
    exit 0
fi

# The game's folder: this script's own, absolute, links resolved. A
# trailing character after each output keeps a folder name that ends in a
# line break whole (command substitution drops final line breaks), and an
# empty CDPATH keeps cd from printing the folder it found.
script_folder=$(dirname -- "$0" && echo .)
script_folder=${script_folder%?.}
folder=$(CDPATH= cd -P -- "$script_folder" && pwd -P && echo .)
folder=${folder%?.}
# A desktop entry is one line per key: line breaks and other control
# characters in the path could not be written into it.
case "$folder" in
    *[[:cntrl:]]*) fail "the folder's name holds a control character: move the game to another folder" ;;
esac
launcher=$folder/quorbel
[ -f "$launcher" ] && [ -x "$launcher" ] || fail "no launcher at $launcher"
for size in $SIZES; do
    [ -f "$folder/icons/$NAME-$size.png" ] || fail "no icon at $folder/icons/$NAME-$size.png"
done

# Exec: the launcher as one argument in double quotes, with ", `, $ and \
# escaped by a backslash inside them; then every backslash doubled, as the
# file's string values need, and % doubled, which would start a field code.
# GLib looks for an entry's program by its first word before it turns %%
# back into %, and finds none with a % in its path: such a path goes to env.
quoted=$(printf '%s\n' "$launcher" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
exec_value="\"$quoted\""
case "$launcher" in
    *%*) exec_value="env $exec_value" ;;
esac
# Path: a string value, so backslashes doubled; spaces at its end written as
# \s, which a reader would otherwise trim away.
path_value=$(printf '%s\n' "$folder" | sed -e 's/\\/\\\\/g' -e ':a' -e 's/ \(\(\\s\)*\)$/\\s\1/' -e 'ta')

mkdir -p -- "$data/applications"
for size in $SIZES; do
    path=$(icon "$size")
    mkdir -p -- "${path%/*}"
    cp -- "$folder/icons/$NAME-$size.png" "$path"
done

# Written beside the entry and renamed, so that a menu never reads half of it.
partial=$entry.part
cat > "$partial" <<EOF
[Desktop Entry]
Type=Application
Version=1.4
Name=JOLTRAK
GenericName=C64 game
Comment=Plays the Commodore 64 game JOLTRAK in an emulator
Exec=$exec_value
Path=$path_value
Icon=$NAME
Terminal=false
Categories=Game;
EOF
mv -f -- "$partial" "$entry"

printf 'wrote %s and its icon in %s/icons/hicolor (sizes 32 to 256), starting %s\n' \
    "$entry" "$data" "$launcher"
