// The text of quenbar-cli --help: enough to work from without another manual.

#include "cli/common.h"

// Returns a pointer to a string literal, which lives for the whole program, so callers may keep it
// and must not free it; every call gives the same text.
const char *usage_text()
{
    // A raw string literal (R"( ... )"), so the backslashes and quotes inside are printed exactly
    // as typed: "\n", "\x1b" and "C:\data\a.ini" reach the reader as those characters, not as
    // escapes. The only sequence the text may not contain is a close parenthesis followed by a
    // double quote, which ends the literal. The text ends with a newline, the one before the
    // closing delimiter. The "w3d export" synopsis matches the usage message that export_command
    // throws, and "--lod N" counts levels from 1 as export_command checks, so a change to either
    // side should be carried to the other.
    return R"(usage: quenbar-cli [--memory] COMMAND [OPTIONS] [ARGS...]

quenbar-cli reads, builds and edits BIG archives (BIG4 and BIGF) for scripted
mod builds. It is quiet when all goes well, writes results on standard output
and messages on standard error ("quenbar-cli: " and a sentence).

Reading
  info ARCHIVE
      The magic, the number of entries, the archive size and the index size.
  list [--long] [-0] [--stored] [-i] ARCHIVE [PATTERN...]
      The names, one a line, sorted by code point; with PATTERNs only the
      names they select. Control characters in names are shown escaped
      ("\n", "\x1b"), so a name cannot split a line or move the cursor.
      --long          size, position and name, separated by tabs
      -0, --null      raw names: the bytes the archive stores, each ended by
                      a NUL byte (for xargs -0)
      --stored        in the index's order, a name stored twice listed twice
  cat [-i] ARCHIVE PATTERN...
      The bytes of the selected files, one after the other, on standard output.
  extract [-i] [-k|--skip-old-files] [-v] ARCHIVE DEST [PATTERN...]
      Writes every file, or the selected ones, under the folder DEST ("\" in
      names makes folders). DEST may not be empty. Names are read as Latin-1
      and become UTF-8 file names. Each file is written through a temporary
      name, so a full disk leaves no cut file; the files that do not fit are
      named and the rest written. Names that would leave DEST (".." parts),
      or whose folder is a symbolic link inside DEST (never written
      through), are refused, named, and the rest written. An existing file
      is replaced, as tar does, unless:
      -k, --keep-old-files  an existing file is kept and its name refused
      --skip-old-files      an existing file is kept without a word
      -v, --verbose         each name on standard output once written
      Absolute names ("/data/a.ini", "C:\data\a.ini") lose their leading "/"
      or drive, with one warning, as tar does. Two names that land on the same
      file ("a\b.txt", "a\.\b.txt") are both named in a warning.
  search ARCHIVE|FOLDER... TEXT [--regex] [-i] [-l] [-c] [-n] [-H|-h] [--encoding NAME]
      Finds TEXT (or a regular expression) in the files' contents of one
      archive or several: the count ("Found 3 instances over 2 files"), then
      the names of the files holding it. A match lies inside one file. A
      game FOLDER searches each name once, in the version the game takes
      (loose files first, then the archives in the game's order). With
      several archives or a folder, as grep does, each name follows its
      archive's ("ARCHIVE:NAME").
      -i, --ignore-case          any letter case
      -l, --files-with-matches   the names only
      -c, --count                NAME:COUNT for each file holding it
      -n, --line-number          each matching line as NAME:LINE:TEXT (grep's
                                 form); the count goes to standard error
      -H, --with-filename        ARCHIVE: before each name, also for one
      -h, --no-filename          never ARCHIVE: (here -h is not --help)
      --encoding NAME            how the files' bytes are read (default latin_1)
  diff ARCHIVE ARCHIVE
      Names only in the first ("- NAME"), only in the second ("+ NAME") and in
      both with other bytes ("~ NAME"), one a line.

Building and editing
  pack [--format BIG4|BIGF] [--exclude PATTERN]... [--include-vcs] DIR OUT
      An archive of every file under DIR, named by its path from DIR with "\"
      separators (default format BIG4). OUT "-" writes the archive to standard
      output. An OUT inside DIR is left out of itself.
      --exclude PATTERN  leaves files out; may be given many times. A PATTERN
                         without "/" is matched against every part of a path
                         ("*.bak", "build"); one with "/" against the path
                         from DIR's top ("data/tmp" leaves that folder out).
      --include-vcs      takes version-control folders in as well: ".git",
                         ".svn" and ".hg" are left out by default.
      If any file, folder or symbolic link under DIR cannot be read, each is
      named and no archive is written. Replacing OUT by an archive of no
      files is told on standard error.
  add [--replace] [--allow-case-twin] ARCHIVE NAME FILE
      Adds FILE as NAME; FILE "-" reads standard input. --replace lets NAME
      give way when it exists; otherwise an existing NAME is an error.
  remove [-i] ARCHIVE PATTERN...
      Removes the selected files.
  rename [-i] [--allow-case-twin] ARCHIVE OLD NEW
      Gives the file OLD the name NEW.
  add, remove and rename save the archive in place: the new archive is
  written beside the old one and renamed over it, so the file is always
  either the old archive or the new one. A symbolic link is followed and
  kept; a read-only archive is refused. The archive stays locked (flock)
  from the read to the save, so two scripts never lose each other's edits;
  a second one waits up to five seconds, then fails. Names that extraction
  would refuse (absolute, ".." parts, no file name) are refused, and so are
  names with control characters, with a part over 255 bytes (no file
  system holds it), and names that differ from another file's only in
  letter case (the game sees one of them) unless --allow-case-twin is given.

Other files
  w3d FILE        a W3D model described as JSON
  w3d export MODEL OUT.glb|OUT.gltf [--textures ARCHIVE|FOLDER]...
        [--animation NAME|FILE]... [--lod N] [--all-animations]
                  the model as glTF 2.0 (MODEL a file or ARCHIVE:NAME): its
                  skeleton, meshes, materials with textures as PNG, and its own
                  animation (--animation: those named, or a file's; --all-
                  animations: every one found for its skeleton). Skeleton,
                  textures and animations are looked up beside MODEL, then in
                  each --textures place; what is missing is a warning. --lod N:
                  the Nth level of detail (default the most detailed)
  cah FILE        a create-a-hero file as JSON
  strings export|import|diff ...   string tables as rows ("strings" alone: help)
  overlay FOLDER [PATTERN...] [--conflicts] [--order A.big,B.big,...]
                  each name of a game folder and the archive that provides it
                  (--conflicts: every holder)
  which FOLDER NAME [--order ...]  the holders of NAME, the provider first
  map info MAP [--json]           a map's size, playable area, start
                                  positions, name and chunks
  map preview MAP OUT.png [--scale N] [--shade]
                                  the terrain, north up, brighter where
                                  higher, start positions marked; --shade
                                  adds hill shading
  map unpack MAP OUT              the plain chunk file inside the map
                                  (MAP is a file or ARCHIVE:NAME)

Names and patterns
  Archive names use "\" between folders; "/" may be typed instead, and the
  two are alike when names are compared. Letter case counts unless -i
  (--ignore-case) is given; when a name is not found but differs only in
  case, the message says "did you mean '...'?". A PATTERN is
    a name          data\ini\weapon.ini
    a folder        data\ini  or  data/ini/  (everything under it)
    a wildcard      *  any run of characters, "\" included
                    ?  any one character
                    [abc], [a-z], [!abc]  one character of (not of) a set
                    e.g. "*.ini", "art/*_[ab].dds"
  Quote wildcards so that the shell leaves them alone. A pattern that
  matches nothing is named on standard error, and the command fails once
  it has done the rest. An empty PATTERN (an unset shell variable) is a
  usage error; "/" alone selects the absolute names ("/test/a.txt").

Options
  --memory     edits read the whole archive into memory and write it from
               there, instead of working through the archive's file (the
               default, which holds only the index and the changes in
               memory). Both write the same bytes.
  --large      the default way of editing, kept for older scripts
  -h, --help   show this text (every command takes it; also
               "quenbar-cli help COMMAND")
  --version    show the version
  --           ends the options: every later argument is a name or path,
               also one that starts with "-"
  -            as pack's OUT: standard output; as add's FILE: standard input
               (and as the strings commands' files)

Exit status
  0  success (search: something was found; diff: the archives are alike)
  1  a failure: a file not found, a pattern that matched nothing, a file
     refused or cut short, output that could not be written; search found
     nothing; diff found differences
  2  wrong usage: an unknown command or option, too few or too many arguments;
     for search, as for grep, any error (a bad expression, a missing archive,
     a file that is not an archive, an unknown encoding)

Example: a mod build
  quenbar-cli pack --exclude '*.psd' mod/ build/mymod.big
  quenbar-cli cat game/ini.big data/ini/weapon.ini > weapon.ini
  sed -i 's/AttackRange = 100/AttackRange = 120/' weapon.ini
  quenbar-cli add --replace build/mymod.big data/ini/weapon.ini weapon.ini
  quenbar-cli extract game/textures.big art/ 'art/textures/gu_*.dds'
)";
}
