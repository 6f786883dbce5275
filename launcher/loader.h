// The launcher's whole run: the fixed start-up sequence, the main-loop pass
// and the end of program.
//
//   runLauncher    start-up, then passes until one ends the program; never returns
//   startUp        start-up steps in order (the game controllers' start right
//                  after the keyboard's); false when start-up has to end the
//                  program (any message has been shown). Before anything else
//                  it moves into the launcher's own folder when the game's
//                  files are there and not in the current directory.
//   mainLoopPass   one pass: snapshot (the keyboard's, with the pads' buttons
//                  as their keys), released keys, key decision, event drain
//                  (after a quiet pass its first wait lasts until the ticker's
//                  next step is due; every wait after an event 1 ms), ticker
//                  step; End once the program has to end (the tune
//                  player stopped and, on 1 or 2, the emulator started, or an
//                  "Error" box that says why it did not start dismissed: no
//                  readable cartridge in the current directory, or no emulator)
//   endProgram     releases the keyboard, the pads, the screen, the window, the
//                  fonts and the images, in that order, and exits with code 0
//   releaseProgram the releasing half of endProgram: everything but the exit
#pragma once

enum class PassOutcome { Continue, End };

[[noreturn]] void runLauncher();
bool startUp();
PassOutcome mainLoopPass();
[[noreturn]] void endProgram();
void releaseProgram();

// The launcher's own texts and command lines.
inline constexpr char kWindowTitle[] = "Quorbel V0.5";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kNoScreenText[] = "Can't open screen & sprite environment!";
inline constexpr char kScreenFailedText[] = "Shice - da geht was nicht";
// Followed by ": " and why the emulator did not start, then a full stop.
inline constexpr char kGameNotStartedText[] = "The game could not be started";
inline constexpr char kPlayerFile[] = "vsid.exe";
inline constexpr char kPlayerArguments[] = "-soundvolume 60 117.sid";
inline constexpr char kEmulatorFile[] = "x64.exe";
// The game's files, which the children look for in the current directory.
inline constexpr char kTuneFile[] = "117.sid";
inline constexpr char kCartridgeFile[] = "joltrak16k.crt";
inline constexpr char kFullScreenArguments[] = "-cartcrt joltrak16k.crt -fullscreen -cartreset";
inline constexpr char kWindowedArguments[] = "-cartcrt joltrak16k.crt -cartreset";
