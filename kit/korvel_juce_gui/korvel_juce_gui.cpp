#ifdef KORVEL_JUCE_GUI_H_INCLUDED
 #error "Incorrect use of JUCE cpp file"
#endif

#include "korvel_juce_gui.h"
#include "KorvelFontData.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "kit/TypefaceWithFallback.cpp"
#include "kit/Fonts.cpp"
#include "kit/DropShadow.cpp"
#include "kit/Label.cpp"
#include "kit/ListBox.cpp"
#include "kit/Keyboard.cpp"
#include "kit/BaseComponent.cpp"
#include "kit/Panel.cpp"
#include "kit/TextAndValueLabel.cpp"
#include "kit/Knob.cpp"
#include "kit/TextButton.cpp"
#include "kit/ButtonGroup.cpp"
#include "kit/LookAndFeel_Korvel.cpp"
#include "kit/TextStepper.cpp"
#include "kit/PageOverlayComponent.cpp"
#include "kit/FlashComponent.cpp"
// Last: the X11 headers bring macros that would clash with the code above.
#include "kit/WindowManagerAtoms.cpp"
