#pragma once
// Where things live: the program folder (what ships), the data folder (what the player writes), a
// private temporary folder, the user's XDG folders and mounted removable media ("storage cards").
// Paths are UTF-16 without a trailing '/'.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plat::folders {

// The executable (/proc/self/exe) and its folder.
std::u16string ProgramPath();
std::u16string ProgramFolder();
// Tests put the program folder elsewhere (what ships beside the program: skins); empty restores the
// executable's.
void SetProgramFolder(std::u16string folder);

// $ORVANTO_HOME, else $XDG_DATA_HOME/orvanto (when absolute), else ~/.local/share/orvanto. Read from
// the environment on every call and created (mode 0700) when missing.
std::u16string DataFolder();

// $XDG_CACHE_HOME/orvanto (when absolute), else ~/.cache/orvanto: what can be made again, kept outside the
// data folder. Home and cache folder as for the runtime folder: the user's own (a $HOME of another
// user's, as su leaves it, is not), else there is no cache. Created (mode 0700) when missing; empty when
// it cannot be made.
std::u16string CacheFolder();

// A folder private to this process (mkdtemp under $TMPDIR or /tmp), made on first use and removed with
// its contents when the process exits normally. Empty when it cannot be made.
std::u16string TempFolder();

// The user's home: $HOME, else the password database.
std::u16string HomeFolder();

enum class UserFolder { Desktop, Documents, Download, Music, Pictures, Videos };

// From $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs), else $HOME/<usual name>.
std::u16string GetUserFolder(UserFolder which);

// The values of a user-dirs.dirs text: keys without the XDG_ and _DIR parts ("MUSIC"), values with
// "$HOME" expanded. Lines that are not KEY="value" or KEY=value with an absolute or $HOME-based path
// are skipped.
std::map<std::string, std::u16string> ParseUserDirs(std::string_view text, std::u16string_view home);

// Shell special-folder codes the player asks for.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PERSONAL = 0x0005;  // documents
inline constexpr int CSIDL_MYMUSIC = 0x000D;
inline constexpr int CSIDL_MYVIDEO = 0x000E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_APPDATA = 0x001A;  // the data folder
inline constexpr int CSIDL_MYPICTURES = 0x0027;

// The folder of a CSIDL code; false (out untouched) for codes that have no Linux counterpart, so the
// caller uses its own fallback.
bool SHGetSpecialFolderPath(int csidl, std::u16string* out);

struct MountEntry {
  std::u16string device;
  std::u16string mountPoint;
  std::string type;
};

// Entries of a mount table in /proc/self/mounts form, with octal escapes (\040 …) decoded.
std::vector<MountEntry> ReadMountTable(const std::string& mountsFile = {});
// The table read by default; empty restores /proc/self/mounts. For tests.
void SetMountsFile(std::string mountsFile);

// Mount points of removable media: below /media or /run/media, in table order.
std::vector<std::u16string> RemovableMounts();
// Whether a mount point lies below /media or /run/media (not the folder itself).
bool IsRemovableMountPoint(std::u16string_view mountPoint);
// The mount points of a /proc/self/mountinfo text (its fifth field), octal escapes decoded, in order.
std::vector<std::u16string> ParseMountInfo(std::string_view text);

}  // namespace plat::folders
