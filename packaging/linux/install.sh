#!/bin/sh
# The per-user installer of Orvane for Linux, run by the self-extracting
# Orvane-<version>-linux-x86_64.run (makeself) from the folder it unpacked.
#
#   Orvane-<version>-linux-x86_64.run [/SILENT] [/SUPPRESSMSGBOXES] [/NORESTART] [/RELAUNCH=1]
#
# Installs into $XDG_DATA_HOME/orvane (~/.local/share/orvane): orvane, static/,
# icons/, the installed-build marker orvane.installed and the uninstaller
# uninstall.sh; a desktop entry in ~/.local/share/applications and the icon in
# the hicolor sizes. The data folder (data/) is never touched.
#   /SILENT             no questions, nothing printed but errors
#   /SUPPRESSMSGBOXES   no questions (each takes its default answer)
#   /NORESTART          accepted; nothing here ever restarts the system
#   /RELAUNCH=1         start the program when done (what the updater asks)
# Without /SILENT, in a terminal, it says what it will do and asks first;
# without a terminal it goes ahead and starts the program when done.
set -u
umask 022

src=$(cd "$(dirname "$0")" && pwd)
version=$(cat "$src/version.txt")
silent=0 ask=1 relaunch=0
for arg in "$@"; do
  case "$arg" in
    /SILENT|/S|/VERYSILENT) silent=1; ask=0 ;;
    /SUPPRESSMSGBOXES) ask=0 ;;
    /NORESTART) ;;
    /RELAUNCH=1) relaunch=1 ;;
    /RELAUNCH=*) relaunch=0 ;;
    *) ;;  # unknown switches are ignored, as the Windows installer does
  esac
done

# Texts in the user's language: Russian, Chinese, else English.
lang=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
case "$lang" in
  ru*) lang=ru ;;
  zh*) lang=zh ;;
  *) lang=en ;;
esac
t() {  # t <ru> <en> <zh>
  case "$lang" in ru) printf '%s' "$1" ;; zh) printf '%s' "$3" ;; *) printf '%s' "$2" ;; esac
}
say() { [ "$silent" = 1 ] || printf '%s\n' "$*"; }
terminal=0
[ -t 0 ] && [ -t 1 ] && terminal=1
[ "$terminal" = 1 ] || ask=0

# A relative XDG_DATA_HOME is not valid and is ignored (as the program does).
case "${XDG_DATA_HOME:-}" in /*) xdg=$XDG_DATA_HOME ;; *) xdg="" ;; esac
if [ -n "$xdg" ]; then share=$xdg
elif [ -n "${HOME:-}" ]; then share=$HOME/.local/share
else
  echo "$(t 'Не задана домашняя папка (HOME): некуда ставить.' 'No home folder (HOME) is set: nowhere to install.' '未设置主目录 (HOME)，无处安装。')" >&2
  exit 1
fi
dest=$share/orvane
apps=$share/applications
icons=$share/icons/hicolor
case "$dest" in
  *"
"*) echo "$(t 'Путь установки содержит перевод строки.' 'The install path holds a line break.' '安装路径包含换行符。')" >&2; exit 1 ;;
esac

# A failed update must not leave the user without a program: the updater has
# already ended the old one, so start it again when asked to relaunch.
fail() {
  echo "$*" >&2
  if [ -d "$dest" ]; then
    printf '%s %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$version" "$*" >> "$dest/install.log" 2>/dev/null
  fi
  if [ "$relaunch" = 1 ] && [ -x "$dest/orvane" ] && [ -f "$dest/orvane.installed" ]; then
    start_program
  fi
  exit 1
}
start_program() {
  (cd "$dest" && setsid "$dest/orvane" </dev/null >/dev/null 2>&1 &)
}

# The window's own libraries (GTK, WebKitGTK, libnotify, ...) come from the
# system: name the Debian packages of those that are missing.
missing=$(ldd "$src/orvane" 2>/dev/null | awk '/=> not found/ { print $1 }')
if [ -n "$missing" ]; then
  packages=""
  for lib in $missing; do
    pkg=$(awk -v lib="$lib" '$1 == lib { print $2; exit }' "$src/libraries.txt")
    [ -n "$pkg" ] || pkg="($lib)"
    case " $packages " in *" $pkg "*) ;; *) packages="${packages:+$packages }$pkg" ;; esac
  done
  fail "$(t "Orvane $version нужны библиотеки, которых нет в системе. Установи пакеты: sudo apt install $packages" \
            "Orvane $version needs libraries this system lacks. Install the packages: sudo apt install $packages" \
            "Orvane $version 需要系统中缺少的库。请安装软件包：sudo apt install $packages")"
fi

if [ "$ask" = 1 ]; then
  say "$(t "Orvane $version будет установлен для пользователя $(id -un):" "Orvane $version will be installed for the user $(id -un):" "Orvane $version 将为用户 $(id -un) 安装：")"
  say "  $(t 'программа:' 'program:' '程序：') $dest"
  say "  $(t 'значок в меню:' 'menu entry:' '菜单项：') $apps/orvane.desktop"
  say "  $(t 'данные (настройки, журнал) остаются в' 'data (settings, journal) stay in' '数据（设置、日志）保留在') $dest/data"
  printf '%s' "$(t 'Продолжить? [Д/н] ' 'Continue? [Y/n] ' '继续？[Y/n] ')"
  read -r answer || answer=n
  case "$answer" in
    ""|[Yy]*|Д*|д*) ;;
    *) say "$(t 'Отменено.' 'Cancelled.' '已取消。')"; exit 1 ;;
  esac
fi

# The updater ends the program right after starting this installer: wait up
# to 15 s for a running copy of the installed program to end.
running() {
  for link in /proc/[0-9]*/exe; do
    target=$(readlink "$link" 2>/dev/null) || continue
    case "$target" in "$dest/orvane"|"$dest/orvane (deleted)") return 0 ;; esac
  done
  return 1
}
# Counted by the clock (whole seconds, so at least 15 s): a look through /proc
# takes its own time on a busy machine.
deadline=$(( $(date +%s) + 16 ))
while running; do
  if [ "$(date +%s)" -ge "$deadline" ]; then
    if [ "$ask" = 1 ]; then
      printf '%s' "$(t 'Orvane всё ещё запущен. Закрой программу и нажми Enter (или q — отменить): ' \
                       'Orvane is still running. Close the program and press Enter (or q to cancel): ' \
                       'Orvane 仍在运行。请关闭程序后按回车（或 q 取消）：')"
      read -r answer || answer=q
      case "$answer" in q*|Q*) exit 1 ;; esac
      deadline=$(( $(date +%s) + 16 ))
      continue
    fi
    fail "$(t 'Orvane всё ещё запущен: установка отменена. Закрой программу и запусти установщик снова.' \
              'Orvane is still running: the installation was cancelled. Close the program and run the installer again.' \
              'Orvane 仍在运行：安装已取消。请关闭程序后重新运行安装程序。')"
  fi
  sleep 0.5
done

cant() {
  fail "$(t "Не удалось записать в $1. Проверь права на эту папку и место на диске." \
            "Could not write to $1. Check the folder's permissions and the free disk space." \
            "无法写入 $1。请检查该文件夹的权限和磁盘空间。")"
}
mkdir -p "$dest" "$apps" || cant "$dest"
# The new files go in beside the old ones under temporary names and then
# replace them by renaming, so a failure halfway keeps the old program.
rm -rf "$dest/.static.new" "$dest/.icons.new"
cp -R "$src/static" "$dest/.static.new" || cant "$dest"
cp -R "$src/icons" "$dest/.icons.new" || cant "$dest"
cp "$src/orvane" "$dest/.orvane.new" && chmod 755 "$dest/.orvane.new" || cant "$dest"
cp "$src/uninstall.sh" "$dest/.uninstall.new" && chmod 755 "$dest/.uninstall.new" || cant "$dest"
rm -rf "$dest/static.old" "$dest/icons.old"
[ -d "$dest/static" ] && mv "$dest/static" "$dest/static.old"
[ -d "$dest/icons" ] && mv "$dest/icons" "$dest/icons.old"
mv "$dest/.static.new" "$dest/static" && mv "$dest/.icons.new" "$dest/icons" &&
  mv -f "$dest/.orvane.new" "$dest/orvane" && mv -f "$dest/.uninstall.new" "$dest/uninstall.sh" || cant "$dest"
rm -rf "$dest/static.old" "$dest/icons.old"
: > "$dest/orvane.installed" || cant "$dest"

# The icon in the hicolor sizes and the menu entry.
for png in "$src"/icons/orvane-*.png; do
  size=${png##*/orvane-}; size=${size%.png}
  mkdir -p "$icons/${size}x$size/apps" && cp "$png" "$icons/${size}x$size/apps/orvane.png" || cant "$icons"
done
mkdir -p "$icons/scalable/apps" && cp "$src/icons/orvane.svg" "$icons/scalable/apps/orvane.svg" || cant "$icons"
# Exec takes the path quoted as the desktop entry format asks: inside double
# quotes \, ", ` and $ are escaped with a backslash, and every backslash is
# written twice again for the file's own string escapes; % is written %%.
exec_path=$(printf '%s' "$dest/orvane" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
sed -e "s|@EXEC@|\"$(printf '%s' "$exec_path" | sed 's/[|&\\]/\\&/g')\"|" "$src/orvane.desktop.in" > "$apps/.orvane.desktop.new" &&
  mv -f "$apps/.orvane.desktop.new" "$apps/orvane.desktop" || cant "$apps"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$apps" 2>/dev/null
[ -f "$icons/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$icons" 2>/dev/null

say "$(t "Orvane $version установлен в $dest. Он есть в меню программ; удалить: $dest/uninstall.sh" \
         "Orvane $version is installed in $dest. It is in the applications menu; to remove it: $dest/uninstall.sh" \
         "Orvane $version 已安装到 $dest。可在应用程序菜单中找到；卸载：$dest/uninstall.sh")"
if [ "$relaunch" = 1 ] || { [ "$silent" = 0 ] && [ "$terminal" = 0 ]; }; then
  start_program
fi
exit 0
