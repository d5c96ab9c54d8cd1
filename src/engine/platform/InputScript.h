// Timed input for tests and demos, one event per line: "frame, event, args...".
//   12, down, x, y [, id]     finger down at design point (x, y), y up; id defaults to 0
//   13, move, x, y [, id]      14, up, x, y [, id]      15, cancel, x, y [, id]
//   20, key, <name>, down|up   key names: left right up down a d p w s escape backspace enter space delete
//                              home end f2 f3 f5 f6 f11 f12 pad_a pad_b pad_back pad_trigger_left
//                              pad_trigger_right
//   30, back                   the device back key (press and release)
//   40, background / foreground / surface (GL surface re-created) / quit
//   50, screenshot, <file>
//   60, text, <characters>     typed into the focused text box (the rest of the line, commas included)
//   70, wait, <name> [, s]     holds the script until a visible node of that name is on screen (at most s
//                              seconds of wall time, default 60; then the program quits with status 3);
//                              later frames count from where the wait ended, as if it took no time
//   75, idle [, s]             holds the script until no HTTP request is in flight or waiting to be
//                              delivered (at most s seconds, default 60; as wait)
//   80, tap, <name>            a finger down and up at the centre of that visible node (status 3 if none)
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <string>
#include <vector>

#include "engine/input/KeyboardDispatcher.h"

namespace kengine {

struct InputScriptEvent {
    enum class Kind {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        Key,
        Back,
        Background,
        Foreground,
        Surface,
        Quit,
        Screenshot,
        Text,
        Wait,
        Idle,
        Tap
    };
    long frame = 0;
    Kind kind = Kind::Quit;
    float x = 0, y = 0;
    int id = 0;
    KeyCode key = KeyCode::Unknown;
    bool pressed = false;
    std::string text;
    double seconds = 0;  // Wait: how long at most
};

// Parses the whole script; on a bad line returns false with "line N: reason" in *error.
bool parseInputScript(const std::string& text, std::vector<InputScriptEvent>* out, std::string* error);
KeyCode keyCodeFromName(const std::string& name);

}  // namespace kengine
