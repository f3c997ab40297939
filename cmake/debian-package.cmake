# `cpack -G DEB` in the build folder makes snowtone_<version>_<arch>.deb from the install rules.
set(CPACK_PACKAGE_NAME snowtone)
set(CPACK_PACKAGE_VENDOR "The Snowtone elves")
set(CPACK_PACKAGE_CONTACT "The Snowtone elves <elves@snowtone.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Christmas singing game: steer the sack with your voice")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A carol plays with its tune left out; every note of the tune drops an elf or a present. "
    "Sing into the microphone to steer the sack under them.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY snowtone)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# What the program needs at run time, a General MIDI SoundFont among it: each of the three puts a
# file where the game looks (FluidR3_GM.sf2, TimGM6mb.sf2, and the default-GM.sf3 link of
# MuseScore_General_Lite.sf3).
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
       "libgtk-3-0 (>= 3.22), libfluidsynth3 (>= 2.1), libpulse0, libc6, libstdc++6, "
       "fluid-soundfont-gm | timgm6mb-soundfont | musescore-general-soundfont-small")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_GENERATOR DEB)
include(CPack)
