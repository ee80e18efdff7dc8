#pragma once

// The converter window over a scripted converter, at the size and in the light palette the window tests look
// at it in.

#include "ScriptedConverter.h"
#include "ui/ColorScheme.h"
#include "ui/ConverterView.h"

namespace sorvane::test {

struct ConverterWindow {
    ConverterWindow()
    {
        view.resize(980, 760);
        view.setPalette(palette(ColorScheme::light));
    }
    ScriptedConverter converter;
    ConverterView view{converter.model()};

    ConverterModel& model() { return converter.model(); }
    // One round of the event loop and the pending main-thread work, waiting for nothing else.
    void settle() { ScriptedConverter::settle([] { return true; }); }
};

} // namespace sorvane::test
