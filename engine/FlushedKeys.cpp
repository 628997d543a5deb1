#include "FlushedKeys.h"

void FlushedKeys::channelFlushed (int channel, int channelNote, const HeldKeys& held) noexcept
{
    const auto index = (size_t) channel - 1;
    // Where nothing started since the last flush, and its pedal still holds what that let go, the newest note ringing
    // there is the one it let go last, whatever note the channel was left with since: the voice's, older maybe.
    if (unchangedSinceFlush[index] && flushRang[index] && pedals.ownPedalDown (channel))
        return;
    unchangedSinceFlush.set (index);
    flushRang[index] = pedals.ownPedalDown (channel);
    // The key that started the channel's latest note, while that note sounds (its key holds it, or it is the channel's
    // note; a key struck again beside the voice among them): a voice given back to an older held key, which starts no
    // note, leaves the channel with that older note. Else the channel's note; else the key pressed last there.
    const auto started = startedKeys[index];
    const bool startedSounds = started != 0 && (held.contains (channel, started - 1) || channelNote + 1 == started);
    newestFlushedKeys[index] = startedSounds ? started
                             : channelNote >= 0 ? (juce::uint8) (channelNote + 1)
                                                : (juce::uint8) (held.newestOn (channel, [] (int, int) { return false; }).getNoteNumber() + 1);
    startedKeys[index] = 0;
    startedSince[index].reset();
}
