#pragma once

namespace korvel
{
/** On an X server without a window manager (a bare Xvfb, a kiosk session) the window-manager atoms have never
    been interned, and the class library would set window properties through atom 0, which the server answers
    with an error that ends the program. Interning them before the first window exists makes such a server look
    like any desktop's; where a window manager runs they exist already and nothing changes. The connection stays
    open while the object lives so that the server cannot reset and forget them.

    Define one at namespace scope in a program that opens windows, so it is built before main(). */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    /** False when there is no X server to talk to. */
    bool hasDisplay() const noexcept { return display != nullptr; }

private:
    void* display = nullptr;
};
} // namespace korvel
