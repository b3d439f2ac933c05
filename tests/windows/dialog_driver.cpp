/*
 * Polls the current thread's dialogs from a timer and answers them while the code that opened them
 * is still blocked in its modal loop. Each tick goes through look(), which drops dead handles,
 * lists the visible dialogs and sends each one of interest down one of two paths: a new file
 * dialog is recorded and answered, while a box owned by an answered dialog is taken as a refusal.
 * The handled handles link the two, since a box is recognised by its owner being among them.
 */
#include "tests/windows/dialog_driver.h"

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <cstring>

namespace korvelin::testing::windows {

namespace {

// The plug-in's dialogs, by title: tuning maps, Scala scales, keyboard mappings.
constexpr const char* kDialogTitles[] = {"Open a Scala .TUN File", "Open a Scala Scale",
                                         "Open a Scala Keyboard Mapping"};

bool isOurDialog(const std::string& title) {
    return std::find(std::begin(kDialogTitles), std::end(kDialogTitles), title) !=
           std::end(kDialogTitles);
}
// The system's class for dialog windows, shared by file dialogs and message boxes, so look() needs
// title, name box and owner to tell them apart.
constexpr char kDialogClass[] = "#32770";
// Control numbers of the common dialog's template: the file type list, the name box.
constexpr int kFilterList = 0x470;
constexpr int kNameBox = 0x47C;

// Text beyond 1023 characters is cut; a window without text gives an empty string.
std::string windowText(HWND window) {
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string className(HWND window) {
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

BOOL CALLBACK addThreadDialog(HWND window, LPARAM list) {
    if (::IsWindowVisible(window) && className(window) == kDialogClass) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    // TRUE keeps the enumeration going; FALSE would stop it at this window.
    return TRUE;
}

// The visible top-level dialog windows of this thread.
std::vector<HWND> threadDialogs() {
    std::vector<HWND> found;
    ::EnumThreadWindows(::GetCurrentThreadId(), addThreadDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK addStaticText(HWND child, LPARAM out) {
    if (className(child) == "Static") *reinterpret_cast<std::string*>(out) += windowText(child);
    return TRUE;
}

// The text of a message box: its static text controls.
std::string boxText(HWND box) {
    std::string text;
    ::EnumChildWindows(box, addStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

// A timer callback gets no user pointer, so it finds the driver of its own thread here.
thread_local DialogDriver* tDriver = nullptr;

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (tDriver != nullptr) tDriver->look();
}

}  // namespace

DialogDriver::DialogDriver() {
    tDriver = this;
    // A thread timer: modal loops on this thread (the dialog's, a message box's) run it.
    timer_ = ::SetTimer(nullptr, 0, 20, onTimer);
}

DialogDriver::~DialogDriver() {
    ::KillTimer(nullptr, timer_);
    // KillTimer leaves a WM_TIMER already in the queue, so a late tick may still arrive; the null
    // pointer makes it do nothing.
    tDriver = nullptr;
}

void DialogDriver::look() {
    // A closed dialog's handle may come back for a new window.
    handled_.erase(std::remove_if(handled_.begin(), handled_.end(),
                                  [](void* w) { return !::IsWindow(static_cast<HWND>(w)); }),
                   handled_.end());
    for (HWND window : threadDialogs()) {
        const HWND owner = ::GetWindow(window, GW_OWNER);
        const bool known = std::find(handled_.begin(), handled_.end(), window) != handled_.end();
        const bool ownerKnown = owner != nullptr && std::find(handled_.begin(), handled_.end(),
                                                              owner) != handled_.end();
        // Tested first because a refusal box is itself a dialog. A file dialog whose name box does
        // not exist yet is not marked as handled, so a later tick tries it again.
        if (ownerKnown) {
            handleRefusal(window, owner);
        } else if (!known && isOurDialog(windowText(window)) &&
                   ::GetDlgItem(window, kNameBox) != nullptr) {
            handleDialog(window);
        }
    }
}

void DialogDriver::handleDialog(void* handle) {
    const HWND dialog = static_cast<HWND>(handle);
    DialogSighting sighting;
    sighting.hasOwner = ::GetWindow(dialog, GW_OWNER) != nullptr;
    sighting.title = windowText(dialog);
    char folder[MAX_PATH] = {};
    if (::SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder)) >
        0) {
        sighting.folder = folder;
    }
    sighting.fileName = windowText(::GetDlgItem(dialog, kNameBox));
    const HWND filters = ::GetDlgItem(dialog, kFilterList);
    const LRESULT count = ::SendMessageA(filters, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // One character more than the reported length, for the terminator CB_GETLBTEXT writes:
        // "TUN files (*.tun)" has 17 characters and gets 18. The resize below drops the terminator
        // again.
        std::string name(static_cast<std::size_t>(
                             ::SendMessageA(filters, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) +
                             1,
                         '\0');
        ::SendMessageA(filters, CB_GETLBTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(name.data()));
        name.resize(std::strlen(name.c_str()));
        sighting.filters.push_back(name);
    }
    sighting.selectedFilter = static_cast<int>(::SendMessageA(filters, CB_GETCURSEL, 0, 0));

    // Marked before the answer goes out, so later ticks do not answer it twice. The button press
    // is posted, not sent, so this callback returns before the dialog acts on it.
    handled_.push_back(dialog);
    sightings_.push_back(sighting);
    if (choice_.empty()) {
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDCANCEL)));
    } else {
        ::SetDlgItemTextA(dialog, kNameBox, choice_.c_str());
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    }
}

// The text goes to the newest sighting, whichever dialog owns the box.
void DialogDriver::handleRefusal(void* box, void* dialog) {
    // The dialog did not take the choice: note why, close the box, then give up.
    if (!sightings_.empty()) sightings_.back().refusals.push_back(boxText(static_cast<HWND>(box)));
    ::SendMessageA(static_cast<HWND>(box), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ::PostMessageA(static_cast<HWND>(dialog), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(static_cast<HWND>(dialog), IDCANCEL)));
}

}  // namespace korvelin::testing::windows
