/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 korvel_juce_gui
  vendor:             korvel
  version:            2.0.6
  name:               Korvel widget kit
  description:        Look-and-feel, palette, fonts, panels, widgets, page overlay and message layer.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_gui_basics juce_gui_extra juce_audio_utils juce_audio_processors

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define KORVEL_JUCE_GUI_H_INCLUDED

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <CommonObjects.h>
#include <KorvelParameters.h>
#include <ParameterRegisteredObject.h>
#include <WidgetListener.h>

#include "kit/KorvelColours.h"
#include "kit/TypefaceWithFallback.h"
#include "kit/Fonts.h"
#include "kit/DropShadow.h"
#include "kit/Label.h"
#include "kit/ListBox.h"
#include "kit/Keyboard.h"
#include "kit/BaseComponent.h"
#include "kit/Panel.h"
#include "kit/TextAndValueLabel.h"
#include "kit/Knob.h"
#include "kit/TextButton.h"
#include "kit/ButtonGroup.h"
#include "kit/LookAndFeel_Korvel.h"
#include "kit/TextStepper.h"
#include "kit/PageOverlayComponent.h"
#include "kit/FlashComponent.h"
#include "kit/WindowManagerAtoms.h"
#include "kit/XEventQueueWaker.h"
