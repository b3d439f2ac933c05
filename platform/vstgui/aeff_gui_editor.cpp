/*
 * Forwards window, key, wheel and drawing calls to the frame, and edit gestures to the host when
 * there is one. Everything that needs the frame checks it for null first, since it exists neither
 * before a derived class sets it nor after close. Idle time comes either from outside or, during a
 * drag, from the drag step, and both share one timestamp.
 */
#include "platform/vstgui/aeff_gui_editor.h"

namespace vstgui {

namespace {

constexpr int kDragStepMs = 4;
constexpr std::uint64_t kIdleEveryMs = 50;

VstKeyCode keyCodeOf(int character, int virtualKey, int modifiers) {
    VstKeyCode key;
    key.character = character;
    // A virtual key outside 0 to 255 becomes 0 rather than wrapping: 300 would otherwise turn into
    // 44.
    key.virt = static_cast<unsigned char>(virtualKey >= 0 && virtualKey < 256 ? virtualKey : 0);
    key.modifier = static_cast<unsigned char>(modifiers & 0xff);
    return key;
}

}  // namespace

AEffGUIEditor::AEffGUIEditor(korvelin::HostServices* host)
    : vst2::AEffEditor(nullptr), host_(host) {}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

bool AEffGUIEditor::getRect(vst2::ERect** r) {
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr) {
    systemWindow_ = ptr;
    return true;
}

void AEffGUIEditor::close() {
    // Nulling the pointer lets the destructor run after this without deleting the frame twice.
    delete frame;
    frame = nullptr;
    systemWindow_ = nullptr;
}

void AEffGUIEditor::idle() {
    // The flag is cleared before update() runs, so a request posted meanwhile survives to the next
    // idle.
    if (updateFlag_.exchange(false, std::memory_order_acq_rel)) update();
    if (frame == nullptr) return;
    lastIdle_ = frame->milliseconds();
    frame->idle();
}

void AEffGUIEditor::update() {}

bool AEffGUIEditor::onKeyDown(int character, int virtualKey, int modifiers) {
    if (frame == nullptr) return false;
    VstKeyCode key = keyCodeOf(character, virtualKey, modifiers);
    return frame->onKeyDown(key) == kKeyTaken;
}

bool AEffGUIEditor::onKeyUp(int character, int virtualKey, int modifiers) {
    if (frame == nullptr) return false;
    VstKeyCode key = keyCodeOf(character, virtualKey, modifiers);
    return frame->onKeyUp(key) == kKeyTaken;
}

bool AEffGUIEditor::setKnobMode(int mode) {
    // A rejected mode leaves the current one in place.
    if (mode < kCircularMode || mode > kLinearMode) return false;
    knobMode_ = mode;
    return true;
}

bool AEffGUIEditor::onWheel(float distance) {
    if (frame == nullptr) return false;
    return frame->onWheel(frame->getMouseLocation(), distance);
}

void AEffGUIEditor::setParameter(long /*index*/, float /*value*/) {}

void AEffGUIEditor::draw(vst2::ERect* /*area*/) {
    if (frame == nullptr) return;
    frame->draw(frame->getContext());
    frame->present();
}

void AEffGUIEditor::doIdleStuff() {
    if (frame == nullptr) return;
    frame->present();
    frame->sleep(kDragStepMs);
    // idle() renews lastIdle_, restarting the interval; with exact 4 ms steps, 48 fails and 52
    // passes.
    if (frame->milliseconds() - lastIdle_ >= kIdleEveryMs) {
        idle();
        if (host_ != nullptr) host_->idleDuringDrag();
    }
}

void AEffGUIEditor::beginEdit(long index) {
    if (host_ != nullptr) host_->beginEdit(static_cast<int>(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (host_ != nullptr) host_->endEdit(static_cast<int>(index));
}

}  // namespace vstgui
