// The one folder setting read from a file: the music folder from "user-dirs.dirs", where presets go.

#include "FuzzSupport.h"

#include "RealFolders.h"

namespace
{
void initialise()
{
    // The file is read only when the variable does not name the folder already.
    unsetenv ("XDG_MUSIC_DIR");
}

void run (const uint8_t* data, size_t size)
{
    qgfuzz::writeInput ("config/user-dirs.dirs", data, size);

    const auto music = korvel::getMusicDirectory();
    qgfuzz::require (juce::File::isAbsolutePath (music.getFullPathName()), "the music folder is no absolute path");
    qgfuzz::require (music != korvel::getRealUserDirectory(), "the music folder is the home folder itself");
    qgfuzz::require (korvel::getPresetFolder().isAChildOf (music), "the preset folder is not inside the music folder");
}
} // namespace

QG_FUZZ_TARGET (user_dirs, initialise, run);
