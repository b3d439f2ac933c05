/*
 * Loads a VST 3 bundle, creates one plug-in from its factory and drives it through the interfaces
 * a host must provide. Each host interface is a small record of a function table and an owner
 * pointer; the plug-in holds the record's address and the table's functions find the owner through
 * it. A module must be opened before a plug-in is created from it and must outlive that plug-in.
 * Processing follows a fixed order of setup, bus activation, activation and start, undone in
 * reverse. What the plug-in reports back, such as edits, restarts, resizes and run loop entries,
 * is recorded under one mutex, and callers receive copies.
 */
#include "host/vst3_host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

namespace korvelin::host {

namespace {

using namespace vst3;

// Host objects live as long as their owner: their counts are for the plug-in's
// pairs of addRef and release, never for their lifetime.
uint32 VST3_CALL constantRef(void*) { return 1; }

// True when `iid` is one of the listed identifiers; a null `iid` matches none.
bool answers(const char* iid, std::initializer_list<const Uid*> ids) {
    if (iid == nullptr) return false;
    for (const Uid* id : ids) {
        if (sameUid(iid, *id)) return true;
    }
    return false;
}

// The common queryInterface: hands out the same object for each identifier in the list, otherwise
// nulls *obj as the caller expects. It takes no reference, which suits the objects with constant
// counts; a counted object such as Message must add its own afterwards.
template <class Vtbl>
tresult answer(void* self, const char* iid, void** obj, std::initializer_list<const Uid*> ids) {
    if (obj == nullptr) return kInvalidArgument;
    if (answers(iid, ids)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A message and its attribute list, as a host hands them to the halves of a
// plug-in that talk to each other.
class AttributeList {
public:
    // The plug-in sees the address of the Face, whose first field is the function table pointer,
    // as the binary interface requires. That field must stay first in every Face.
    IAttributeList* list() { return reinterpret_cast<IAttributeList*>(&list_); }

private:
    // One stored attribute. `kind` says which of the other fields counts; strings and binary data
    // share `bytes`.
    struct Value {
        int kind = 0;  // 0 int, 1 float, 2 string, 3 binary
        int64 integer = 0;
        double real = 0.0;
        std::vector<std::uint8_t> bytes;
    };
    struct Face {
        const IAttributeListVtbl* vtbl;
        AttributeList* owner;
    };
    static AttributeList* of(void* self) { return static_cast<Face*>(self)->owner; }
    // A name stored under another kind is treated as missing, so a float is never read as an
    // integer.
    Value* find(AttrID id, int kind) {
        if (id == nullptr) return nullptr;
        auto it = values_.find(id);
        return it != values_.end() && it->second.kind == kind ? &it->second : nullptr;
    }
    static const IAttributeListVtbl kVtbl;

    Face list_{&kVtbl, this};
    // A map keeps its values in place while other names are added, so a pointer to binary data
    // that was handed out stays good until that same name is set again or the list goes.
    std::map<std::string, Value> values_;
};

// The entries stand in the order of the interface's table, since the plug-in calls them by
// position: query, the two counts, then a setter and a getter each for integer, float, string and
// binary.
const IAttributeListVtbl AttributeList::kVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IAttributeListVtbl>(self, iid, obj, {&kFUnknownIid, &kIAttributeListIid});
    },
    constantRef,
    constantRef,
    [](void* self, AttrID id, int64 value) -> tresult {
        if (id == nullptr) return kInvalidArgument;
        Value& v = of(self)->values_[id];
        // Clearing first lets a name change its kind without leaving old data behind. Kind 0, the
        // default, is the integer.
        v = Value{};
        v.integer = value;
        return kResultOk;
    },
    [](void* self, AttrID id, int64* value) -> tresult {
        Value* v = of(self)->find(id, 0);
        if (v == nullptr || value == nullptr) return kResultFalse;
        *value = v->integer;
        return kResultOk;
    },
    [](void* self, AttrID id, double value) -> tresult {
        if (id == nullptr) return kInvalidArgument;
        Value& v = of(self)->values_[id];
        v = Value{};
        v.kind = 1;
        v.real = value;
        return kResultOk;
    },
    [](void* self, AttrID id, double* value) -> tresult {
        Value* v = of(self)->find(id, 1);
        if (v == nullptr || value == nullptr) return kResultFalse;
        *value = v->real;
        return kResultOk;
    },
    [](void* self, AttrID id, const TChar* string) -> tresult {
        if (id == nullptr || string == nullptr) return kInvalidArgument;
        Value& v = of(self)->values_[id];
        v = Value{};
        v.kind = 2;
        std::size_t n = 0;
        while (string[n] != 0) ++n;
        // Stored with its terminating zero: "ab" takes 3 units, 6 bytes.
        v.bytes.resize((n + 1) * sizeof(TChar));
        std::memcpy(v.bytes.data(), string, v.bytes.size());
        return kResultOk;
    },
    [](void* self, AttrID id, TChar* string, uint32 sizeInBytes) -> tresult {
        Value* v = of(self)->find(id, 2);
        // The buffer must hold at least one unit, because the terminator is written into the last
        // unit copied.
        if (v == nullptr || string == nullptr || sizeInBytes < sizeof(TChar)) return kResultFalse;
        // The size is in bytes, not characters. With "ab" stored as 6 bytes and room for 4, two
        // units are copied and the second is overwritten by the zero, leaving "a". With room for
        // 10, all 6 are copied and the zero falls on the stored terminator.
        const std::size_t n = std::min<std::size_t>(v->bytes.size(), sizeInBytes);
        std::memcpy(string, v->bytes.data(), n);
        string[n / sizeof(TChar) - 1] = 0;
        return kResultOk;
    },
    [](void* self, AttrID id, const void* data, uint32 size) -> tresult {
        // Null data is accepted when the size is 0, which stores an empty block.
        if (id == nullptr || (data == nullptr && size > 0)) return kInvalidArgument;
        Value& v = of(self)->values_[id];
        v = Value{};
        v.kind = 3;
        v.bytes.assign(static_cast<const std::uint8_t*>(data),
                       static_cast<const std::uint8_t*>(data) + size);
        return kResultOk;
    },
    [](void* self, AttrID id, const void** data, uint32* size) -> tresult {
        // The caller gets a pointer to the stored bytes, not a copy.
        Value* v = of(self)->find(id, 3);
        if (v == nullptr || data == nullptr || size == nullptr) return kResultFalse;
        *data = v->bytes.data();
        *size = static_cast<uint32>(v->bytes.size());
        return kResultOk;
    },
};

// Unlike the other host objects, a message is truly counted: the plug-in asks for it, may keep it
// and frees it by its last release. The count starts at 1 for whoever creates it. The attribute
// list is a member with a constant count, so it is valid only as long as the message.
class Message {
public:
    IMessage* message() { return reinterpret_cast<IMessage*>(&message_); }

private:
    struct Face {
        const IMessageVtbl* vtbl;
        Message* owner;
    };
    static Message* of(void* self) { return static_cast<Face*>(self)->owner; }
    static const IMessageVtbl kVtbl;
    Face message_{&kVtbl, this};
    std::atomic<uint32> count_{1};
    std::string id_;
    AttributeList attributes_;
};

const IMessageVtbl Message::kVtbl = {
    [](void* self, const char* iid, void** obj) {
        tresult r = answer<IMessageVtbl>(self, iid, obj, {&kFUnknownIid, &kIMessageIid});
        // answer() takes no reference, so a successful query counts here.
        if (r == kResultOk) ++of(self)->count_;
        return r;
    },
    [](void* self) -> uint32 { return ++of(self)->count_; },
    [](void* self) -> uint32 {
        // The count is kept in a local because the message, and with it count_, is gone after the
        // delete.
        const uint32 n = --of(self)->count_;
        if (n == 0) delete of(self);
        return n;
    },
    [](void* self) -> FIDString { return of(self)->id_.c_str(); },
    [](void* self, FIDString id) { of(self)->id_ = id != nullptr ? id : ""; },
    [](void* self) -> IAttributeList* { return of(self)->attributes_.list(); },
};

}  // namespace

// Texts -----------------------------------------------------------------------

std::string fromUtf16(const char16* text, std::size_t capacity) {
    // Reads up to a zero or `capacity` units, whichever comes first, so a full field without a
    // terminator is read no further than its end.
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        std::uint32_t c = text[i];
        // A high surrogate followed by a low one makes a single character; one standing alone goes
        // through as an ordinary three-byte value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // For D83C DFB5: 3C shifted by 10 is F000, plus 3B5 is F3B5, plus 10000 gives U+1F3B5,
            // written below as F0 9F 8E B5. The extra step of `i` skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// `capacity` counts units and includes the terminator, so at most capacity - 1 units of text are
// written and the result always ends in zero. Without any room nothing is written, not even the
// zero.
void toUtf16(const std::string& text, char16* out, std::size_t capacity) {
    if (capacity == 0) return;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n + 1 < capacity;) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = b;
        // The lead byte tells how many continuation bytes follow.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // Keeps the payload bits of the lead byte: 5 of them for a two-byte sequence, 4 for three,
        // 3 for four. For E2 82 AC the steps are 2, 82 and 20AC, the euro sign.
        if (extra > 0) c = b & (0x3F >> extra);
        ++i;
        for (; extra > 0 && i < text.size(); --extra, ++i) {
            c = c << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (c >= 0x10000) {
            // A surrogate pair needs two units besides the terminator; the text ends here rather
            // than with half a pair.
            if (n + 2 >= capacity) break;
            out[n++] = static_cast<char16>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16>(c);
        }
    }
    out[n] = 0;
}

// Gives 32 upper-case hex digits, taken as four words of 8 digits with the highest digit first.
// The byte order inside a word is uidWord's concern.
std::string uidText(const char* bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (int w = 0; w < 4; ++w) {
        const uint32 word = uidWord(bytes, w);
        for (int shift = 28; shift >= 0; shift -= 4) text += digits[(word >> shift) & 0xF];
    }
    return text;
}

std::string vst3BinaryPath(const std::string& bundle, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root(bundle);
    while (!root.empty() && !root.has_filename()) root = root.parent_path();
    // The error code overload makes a missing or unreadable path an ordinary false instead of an
    // exception.
    if (root.extension() != ".vst3" || !fs::is_directory(root, ec)) {
        *error = bundle + " is not a .vst3 bundle folder";
        return {};
    }
    // The binary carries the bundle's name: Foo.vst3 is expected to hold Contents, then the
    // architecture folder, then Foo with the platform's suffix. A bundle that was renamed without
    // its binary therefore fails here.
    const fs::path binary =
        root / "Contents" / kBundleArchFolder / (root.stem().string() + std::string(kBinarySuffix));
    if (!fs::is_regular_file(binary, ec)) {
        *error = "no binary " + binary.string() + " (its name is the bundle's)";
        return {};
    }
    return binary.string();
}

// Parameter changes ------------------------------------------------------------

Vst3ParameterChanges::Vst3ParameterChanges() = default;

Vst3ParameterChanges* Vst3ParameterChanges::of(void* self) {
    return static_cast<Face*>(self)->owner;
}

// One queue for each parameter, with its points in the order of the calls; nothing sorts them, so
// callers add rising offsets. A new identifier gets a new queue at the end.
void Vst3ParameterChanges::add(ParamID id, std::int32_t offset, double value) {
    for (auto& q : queues_) {
        if (q->id == id) {
            q->points.emplace_back(offset, value);
            return;
        }
    }
    // Each queue is allocated on its own because the plug-in holds pointers to queues: the vector
    // may grow and move its pointers, while the queues stay where they are. The function table is
    // the queue's first field, so its address serves as the interface pointer.
    queues_.push_back(std::unique_ptr<Queue>(new Queue{&kQueueVtbl, id, {{offset, value}}}));
}

// The value added last, which is the last in time only if the offsets rose. *value is left alone
// when the parameter has no point.
bool Vst3ParameterChanges::lastValue(ParamID id, double* value) const {
    for (const auto& q : queues_) {
        if (q->id == id && !q->points.empty()) {
            *value = q->points.back().second;
            return true;
        }
    }
    return false;
}

const IParameterChangesVtbl Vst3ParameterChanges::kChangesVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IParameterChangesVtbl>(self, iid, obj,
                                             {&kFUnknownIid, &kIParameterChangesIid});
    },
    constantRef,
    constantRef,
    [](void* self) -> int32 { return of(self)->queueCount(); },
    [](void* self, int32 index) -> IParamValueQueue* {
        auto& queues = of(self)->queues_;
        // An index outside the list gives null rather than an error code, as this call has no
        // other way to fail.
        if (index < 0 || index >= static_cast<int32>(queues.size())) return nullptr;
        return reinterpret_cast<IParamValueQueue*>(queues[index].get());
    },
    [](void* self, const ParamID* id, int32* index) -> IParamValueQueue* {
        if (id == nullptr) return nullptr;
        auto& queues = of(self)->queues_;
        // Asking again for a parameter that already has a queue returns that queue, so an
        // identifier never appears twice.
        for (std::size_t i = 0; i < queues.size(); ++i) {
            if (queues[i]->id == *id) {
                if (index != nullptr) *index = static_cast<int32>(i);
                return reinterpret_cast<IParamValueQueue*>(queues[i].get());
            }
        }
        // The new queue is empty until the plug-in adds points, which is why lastValue checks for
        // that.
        queues.push_back(std::unique_ptr<Queue>(new Queue{&kQueueVtbl, *id, {}}));
        if (index != nullptr) *index = static_cast<int32>(queues.size() - 1);
        return reinterpret_cast<IParamValueQueue*>(queues.back().get());
    },
};

const IParamValueQueueVtbl Vst3ParameterChanges::kQueueVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IParamValueQueueVtbl>(self, iid, obj, {&kFUnknownIid, &kIParamValueQueueIid});
    },
    constantRef,
    constantRef,
    [](void* self) -> ParamID { return queue(self)->id; },
    [](void* self) -> int32 { return static_cast<int32>(queue(self)->points.size()); },
    [](void* self, int32 index, int32* offset, ParamValue* value) -> tresult {
        const auto& points = queue(self)->points;
        if (index < 0 || index >= static_cast<int32>(points.size()) || offset == nullptr ||
            value == nullptr) {
            return kResultFalse;
        }
        *offset = points[index].first;
        *value = points[index].second;
        return kResultOk;
    },
    [](void* self, int32 offset, ParamValue value, int32* index) -> tresult {
        auto& points = queue(self)->points;
        // Points go to the end in order of arrival, and the index reported is that position.
        points.emplace_back(offset, value);
        if (index != nullptr) *index = static_cast<int32>(points.size() - 1);
        return kResultOk;
    },
};

// Events -----------------------------------------------------------------------

Vst3EventList::Vst3EventList() = default;

Vst3EventList* Vst3EventList::of(void* self) { return static_cast<Face*>(self)->owner; }

// Events keep the order in which they are added; no sorting by offset takes place, so callers add
// them in time order. `offset` counts frames from the start of the block.
void Vst3EventList::noteOn(std::int32_t offset, int pitch, float velocity, int channel,
                           int noteId) {
    Event e{};
    e.sampleOffset = offset;
    e.type = kNoteOnEvent;
    e.noteOn.channel = static_cast<int16>(channel);
    e.noteOn.pitch = static_cast<int16>(pitch);
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = noteId;
    events_.push_back(e);
}

void Vst3EventList::noteOff(std::int32_t offset, int pitch, int channel, int noteId) {
    // The empty initialiser leaves the fields not set here, among them the release velocity, at
    // zero.
    Event e{};
    e.sampleOffset = offset;
    e.type = kNoteOffEvent;
    e.noteOff.channel = static_cast<int16>(channel);
    e.noteOff.pitch = static_cast<int16>(pitch);
    e.noteOff.noteId = noteId;
    events_.push_back(e);
}

const IEventListVtbl Vst3EventList::kVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IEventListVtbl>(self, iid, obj, {&kFUnknownIid, &kIEventListIid});
    },
    constantRef,
    constantRef,
    [](void* self) -> int32 { return of(self)->size(); },
    [](void* self, int32 index, Event* e) -> tresult {
        const auto& events = of(self)->events_;
        // A bad index is refused with *e untouched.
        if (index < 0 || index >= static_cast<int32>(events.size()) || e == nullptr) {
            return kInvalidArgument;
        }
        *e = events[index];
        return kResultOk;
    },
    [](void* self, Event* e) -> tresult {
        if (e == nullptr) return kInvalidArgument;
        of(self)->events_.push_back(*e);
        return kResultOk;
    },
};

// Streams ----------------------------------------------------------------------

Vst3Stream::Vst3Stream(std::size_t chunk, std::size_t start)
    : bytes_(start, 0xA5),
      position_(static_cast<std::int64_t>(start)),
      chunk_(chunk),
      start_(start) {}

// `start` bytes of filler come before the data and the position begins just after them, so a
// plug-in that takes position 0 for the start of its state is caught out. A `chunk` above 0 limits
// each transfer to that many bytes, which makes the plug-in loop over short reads and writes; 0
// means no limit.
Vst3Stream::Vst3Stream(const std::vector<std::uint8_t>& bytes, std::size_t chunk, std::size_t start)
    : Vst3Stream(chunk, start) {
    bytes_.resize(start + bytes.size());
    if (!bytes.empty()) std::memcpy(bytes_.data() + start, bytes.data(), bytes.size());
}

// Everything after the filler: with a start of 48 and 10 bytes written, the stream holds 58 and
// these are the last 10.
std::vector<std::uint8_t> Vst3Stream::written() const {
    return std::vector<std::uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(start_),
                                     bytes_.end());
}

Vst3Stream* Vst3Stream::of(void* self) { return static_cast<Face*>(self)->owner; }

const IBStreamVtbl Vst3Stream::kVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IBStreamVtbl>(self, iid, obj, {&kFUnknownIid, &kIBStreamIid});
    },
    constantRef,
    constantRef,
    [](void* self, void* buffer, int32 numBytes, int32* numBytesRead) -> tresult {
        Vst3Stream* s = of(self);
        // Null is accepted only for a transfer of no bytes.
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
        std::size_t n = static_cast<std::size_t>(numBytes);
        // With a chunk of 7, a request for 20 bytes moves 7, and the caller has to ask again for
        // the remaining 13.
        if (s->chunk_ > 0) n = std::min(n, s->chunk_);
        const std::size_t at = static_cast<std::size_t>(s->position_);
        // A seek may have left the position beyond the end; the test first keeps the subtraction
        // from wrapping round, and such a read yields 0 bytes.
        n = at < s->bytes_.size() ? std::min(n, s->bytes_.size() - at) : 0;
        if (n > 0) std::memcpy(buffer, s->bytes_.data() + at, n);
        s->position_ += static_cast<std::int64_t>(n);
        if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
        // A short read or the end is still a success: the count tells.
        return kResultOk;
    },
    [](void* self, void* buffer, int32 numBytes, int32* numBytesWritten) -> tresult {
        Vst3Stream* s = of(self);
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
        std::size_t n = static_cast<std::size_t>(numBytes);
        if (s->chunk_ > 0) n = std::min(n, s->chunk_);
        const std::size_t at = static_cast<std::size_t>(s->position_);
        // Grows only when the write passes the end, so writing over earlier bytes keeps what
        // follows them. After a seek beyond the end, the gap is filled with zeros.
        if (s->bytes_.size() < at + n) s->bytes_.resize(at + n);
        if (n > 0) std::memcpy(s->bytes_.data() + at, buffer, n);
        s->position_ += static_cast<std::int64_t>(n);
        if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32>(n);
        return kResultOk;
    },
    [](void* self, int64 pos, int32 mode, int64* result) -> tresult {
        Vst3Stream* s = of(self);
        // Positions are absolute and count the filler too. An unknown mode gives -1, which the
        // next test refuses along with any target below 0.
        int64 base = mode == kIBSeekSet   ? 0
                     : mode == kIBSeekCur ? s->position_
                     : mode == kIBSeekEnd ? static_cast<int64>(s->bytes_.size())
                                          : -1;
        if (base < 0 || base + pos < 0) return kInvalidArgument;
        s->position_ = base + pos;
        if (result != nullptr) *result = s->position_;
        return kResultOk;
    },
    [](void* self, int64* pos) -> tresult {
        if (pos == nullptr) return kInvalidArgument;
        *pos = of(self)->position_;
        return kResultOk;
    },
};

// Module -----------------------------------------------------------------------

namespace {
// Text from a fixed array of a class record, which is cut at its full length when no zero ends it.
template <std::size_t N>
std::string fixed(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}
}  // namespace

// Each early return destroys the partly opened module, and the destructor undoes just what was
// reached. The order matters: the library is loaded, its entry function has run, and only then is
// the factory asked for.
std::unique_ptr<Vst3Module> Vst3Module::open(const std::string& bundle, std::string* error) {
    std::unique_ptr<Vst3Module> m(new Vst3Module);
    m->binary_ = vst3BinaryPath(bundle, error);
    if (m->binary_.empty()) return nullptr;
    m->library_ = DynamicLibrary(m->binary_, error);
    if (!m->library_.loaded()) return nullptr;
    auto getFactory = reinterpret_cast<GetFactoryProc>(m->library_.symbol("GetPluginFactory"));
    if (getFactory == nullptr) {
        *error = "the binary does not export GetPluginFactory";
        return nullptr;
    }
#ifdef _WIN32
    // Optional on Windows: a library without InitDll goes on, but one whose InitDll reports
    // failure is refused, and ExitDll is then not called.
    if (auto init = reinterpret_cast<InitDllProc>(m->library_.symbol("InitDll"))) {
        if (!init()) {
            *error = "InitDll failed";
            return nullptr;
        }
    }
    m->entered_ = true;
#else
    // Both are required: a host refuses a module without either.
    auto entry = reinterpret_cast<ModuleEntryProc>(m->library_.symbol("ModuleEntry"));
    // Looked up now only to refuse a module that lacks it; the destructor finds it again when it
    // is due.
    auto exit = reinterpret_cast<ModuleExitProc>(m->library_.symbol("ModuleExit"));
    if (entry == nullptr || exit == nullptr) {
        *error = "the binary does not export ModuleEntry and ModuleExit";
        return nullptr;
    }
    if (!entry(m->library_.handle())) {
        *error = "ModuleEntry failed";
        return nullptr;
    }
    // Set only after the entry succeeded, so that each successful entry is matched by one exit.
    m->entered_ = true;
#endif
    m->factory_ = getFactory();
    if (m->factory_ == nullptr) {
        *error = "GetPluginFactory returned null";
        return nullptr;
    }
    // Newer factory interfaces are optional and stay null when the factory does not offer them.
    m->factory2_ = queryAs<IPluginFactory2>(m->factory_, kIPluginFactory2Iid);
    m->factory3_ = queryAs<IPluginFactory3>(m->factory_, kIPluginFactory3Iid);
    if (m->factory_->vtbl->getFactoryInfo(m->factory_, &m->factoryInfo_) != kResultOk) {
        *error = "getFactoryInfo failed";
        return nullptr;
    }
    const int32 count = m->factory_->vtbl->countClasses(m->factory_);
    for (int32 i = 0; i < count; ++i) {
        ClassInfo c;
        PClassInfo info{};
        if (m->factory_->vtbl->getClassInfo(m->factory_, i, &info) != kResultOk) {
            *error = "getClassInfo(" + std::to_string(i) + ") failed";
            return nullptr;
        }
        // The raw 16 bytes, which may include zeros, hence the explicit length. Code that selects
        // a class compares these bytes and not their hex text.
        c.cid.assign(info.cid, 16);
        c.category = fixed(info.category);
        c.name = fixed(info.name);
        c.cardinality = info.cardinality;
        // The second record must describe the same class at the same index, or its vendor and
        // version would be attached to the wrong one. Without IPluginFactory2 these fields stay
        // empty.
        if (m->factory2_ != nullptr) {
            PClassInfo2 info2{};
            if (m->factory2_->vtbl->getClassInfo2(m->factory2_, i, &info2) != kResultOk ||
                std::memcmp(info2.cid, info.cid, 16) != 0) {
                *error = "getClassInfo2(" + std::to_string(i) + ") disagrees or fails";
                return nullptr;
            }
            c.subCategories = fixed(info2.subCategories);
            c.vendor = fixed(info2.vendor);
            c.version = fixed(info2.version);
            c.sdkVersion = fixed(info2.sdkVersion);
            c.classFlags = info2.classFlags;
        }
        m->classes_.push_back(c);
    }
    return m;
}

// Factory references go first, because releasing them runs code in the library. Then the exit
// function is called, and only after this body is library_ itself destroyed.
Vst3Module::~Vst3Module() {
    releaseObject(factory3_);
    releaseObject(factory2_);
    releaseObject(factory_);
    if (entered_) {
#ifdef _WIN32
        if (auto exit = reinterpret_cast<ExitDllProc>(library_.symbol("ExitDll"))) exit();
#else
        if (auto exit = reinterpret_cast<ModuleExitProc>(library_.symbol("ModuleExit"))) exit();
#endif
    }
}

// The first class in factory order that is an audio effect, or null. The pointer leads into
// classes_, so it is good no longer than the module.
const Vst3Module::ClassInfo* Vst3Module::firstEffect() const {
    for (const ClassInfo& c : classes_) {
        if (c.category == kVstAudioEffectClass) return &c;
    }
    return nullptr;
}

// Plug-in ----------------------------------------------------------------------

const IHostApplicationVtbl Vst3Plugin::kContextVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IHostApplicationVtbl>(self, iid, obj, {&kFUnknownIid, &kIHostApplicationIid});
    },
    constantRef,
    constantRef,
    [](void*, char16* name) -> tresult {
        if (name == nullptr) return kInvalidArgument;
        // The caller's buffer must have room for 128 units, the size the interface gives a name.
        toUtf16("Korvelin test host", name, 128);
        return kResultOk;
    },
    [](void*, char* cid, char* iid, void** obj) -> tresult {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // Messages are the one class a plug-in can create here; both identifiers must name
        // IMessage.
        if (cid != nullptr && iid != nullptr && sameUid(cid, kIMessageIid) &&
            sameUid(iid, kIMessageIid)) {
            // Allocation without exceptions turns a shortage of memory into a result code, so
            // nothing is thrown through the plug-in's code. The message's first reference passes
            // to the plug-in.
            auto* message = new (std::nothrow) Message;
            if (message == nullptr) return kOutOfMemory;
            *obj = message->message();
            return kResultOk;
        }
        return kNoInterface;
    },
};

const IComponentHandlerVtbl Vst3Plugin::kHandlerVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IComponentHandlerVtbl>(self, iid, obj,
                                             {&kFUnknownIid, &kIComponentHandlerIid});
    },
    constantRef,
    constantRef,
    [](void* self, ParamID id) -> tresult {
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        // Edits are kept in order of arrival for edits() to return; none is passed on to the
        // processor from here. Begin and end carry no value, so 0 stands in.
        owner(self)->edits_.push_back({Vst3Edit::kBegin, id, 0.0});
        return kResultOk;
    },
    [](void* self, ParamID id, ParamValue value) -> tresult {
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        owner(self)->edits_.push_back({Vst3Edit::kPerform, id, value});
        return kResultOk;
    },
    [](void* self, ParamID id) -> tresult {
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        owner(self)->edits_.push_back({Vst3Edit::kEnd, id, 0.0});
        return kResultOk;
    },
    [](void* self, int32 flags) -> tresult {
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        // The flags are only noted; the plug-in is not restarted by this call.
        owner(self)->restarts_.push_back(flags);
        return kResultOk;
    },
};

const IPlugFrameVtbl Vst3Plugin::kFrameVtbl = {
    [](void* self, const char* iid, void** obj) -> tresult {
        if (obj == nullptr) return kInvalidArgument;
        if (answers(iid, {&kFUnknownIid, &kIPlugFrameIid})) {
            *obj = self;
            return kResultOk;
        }
#ifndef _WIN32
        // The frame answers the run loop on Linux, as hosts do.
        if (answers(iid, {&kIRunLoopIid})) {
            *obj = &owner(self)->runLoop_;
            return kResultOk;
        }
#endif
        *obj = nullptr;
        return kNoInterface;
    },
    constantRef,
    constantRef,
    [](void* self, IPlugView* view, ViewRect* rect) -> tresult {
        if (view == nullptr || rect == nullptr) return kInvalidArgument;
        {
            // The lock ends with this inner block. onSize runs the plug-in's code, which may call
            // back into the host, and a second lock of the same mutex on this thread would hang.
            const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
            owner(self)->resizes_.push_back(*rect);
        }
        // A host fits its window and tells the view inside this call.
        return view->vtbl->onSize(view, rect);
    },
};

const IRunLoopVtbl Vst3Plugin::kRunLoopVtbl = {
    [](void* self, const char* iid, void** obj) {
        return answer<IRunLoopVtbl>(self, iid, obj, {&kFUnknownIid, &kIRunLoopIid});
    },
    constantRef,
    constantRef,
    [](void* self, IEventHandler* handler, FileDescriptor fd) -> tresult {
        if (handler == nullptr || fd < 0) return kInvalidArgument;
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        // Timers and descriptors share one list and the sign of `fd` tells them apart: a
        // descriptor has 0 or more with an interval of 0, a timer has -1.
        owner(self)->runLoopEntries_.push_back({handler, 0, fd});
        return kResultOk;
    },
    [](void* self, IEventHandler* handler) -> tresult {
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        auto& e = owner(self)->runLoopEntries_;
        // One handler address may be registered both ways, so the kind is tested as well and its
        // timers stay. Every descriptor of the handler goes at once, and removing an unknown one
        // still succeeds.
        e.erase(std::remove_if(
                    e.begin(), e.end(),
                    [&](const RunLoopEntry& r) { return r.handler == handler && r.fd >= 0; }),
                e.end());
        return kResultOk;
    },
    [](void* self, ITimerHandler* handler, TimerInterval ms) -> tresult {
        // As a host's main loop: no timer of 0 ms.
        if (handler == nullptr || ms == 0) return kInvalidArgument;
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        owner(self)->runLoopEntries_.push_back({handler, ms, -1});
        return kResultOk;
    },
    [](void* self, ITimerHandler* handler) -> tresult {
        const std::lock_guard<std::mutex> lock(owner(self)->mutex_);
        auto& e = owner(self)->runLoopEntries_;
        // The counterpart for timers: entries of this handler that watch a descriptor are kept.
        e.erase(
            std::remove_if(e.begin(), e.end(),
                           [&](const RunLoopEntry& r) { return r.handler == handler && r.fd < 0; }),
            e.end());
        return kResultOk;
    },
};

// Creates and connects one instance, ready for start(). Every failure returns null and lets the
// destructor unwind, guided by the flags set on the way. An empty `cid` chooses the first audio
// effect; otherwise it is the raw 16 bytes of a class identifier.
std::unique_ptr<Vst3Plugin> Vst3Plugin::create(Vst3Module& module, std::string* error,
                                               const std::string& cid) {
    const Vst3Module::ClassInfo* cls = nullptr;
    if (cid.empty()) {
        cls = module.firstEffect();
    } else {
        for (const auto& c : module.classes()) {
            if (c.cid == cid) cls = &c;
        }
    }
    if (cls == nullptr) {
        *error = "no audio effect class";
        return nullptr;
    }
    std::unique_ptr<Vst3Plugin> p(new Vst3Plugin);
    IPluginFactory* factory = module.factory();
    void* obj = nullptr;
    if (factory->vtbl->createInstance(factory, cls->cid.data(), kIComponentIid.bytes, &obj) !=
            kResultOk ||
        obj == nullptr) {
        *error = "createInstance(IComponent) failed";
        return nullptr;
    }
    p->component_ = static_cast<IComponent*>(obj);
    if (p->component_->vtbl->initialize(p->component_, p->hostContext()) != kResultOk) {
        *error = "the component's initialize failed";
        return nullptr;
    }
    // Noted only after success, because terminate must be called only on a component that was
    // initialized.
    p->componentInitialized_ = true;
    p->processor_ = queryAs<IAudioProcessor>(p->component_, kIAudioProcessorIid);
    if (p->processor_ == nullptr) {
        *error = "the component does not answer IAudioProcessor";
        return nullptr;
    }
    // The controller: the component itself, or the class it names.
    p->controller_ = queryAs<IEditController>(p->component_, kIEditControllerIid);
    if (p->controller_ != nullptr) {
        // The controller is another face of the component here. controllerInitialized_ stays
        // false, so the shared object is neither initialized nor terminated twice.
        p->single_ = true;
    } else {
        char controllerCid[16] = {};
        // Any failure in this chain leaves controller_ null, and the check further down reports
        // it.
        if (p->component_->vtbl->getControllerClassId(p->component_, controllerCid) == kResultOk &&
            factory->vtbl->createInstance(factory, controllerCid, kIEditControllerIid.bytes,
                                          &obj) == kResultOk &&
            obj != nullptr) {
            p->controller_ = static_cast<IEditController*>(obj);
            if (p->controller_->vtbl->initialize(p->controller_, p->hostContext()) != kResultOk) {
                *error = "the controller's initialize failed";
                return nullptr;
            }
            p->controllerInitialized_ = true;
            // The halves are connected only if both offer a connection point, and only after both
            // are initialized. Each is told of the other, so messages can pass in both directions.
            p->componentPoint_ = queryAs<IConnectionPoint>(p->component_, kIConnectionPointIid);
            p->controllerPoint_ = queryAs<IConnectionPoint>(p->controller_, kIConnectionPointIid);
            if (p->componentPoint_ != nullptr && p->controllerPoint_ != nullptr) {
                p->componentPoint_->vtbl->connect(p->componentPoint_, p->controllerPoint_);
                p->controllerPoint_->vtbl->connect(p->controllerPoint_, p->componentPoint_);
            }
        }
    }
    if (p->controller_ == nullptr) {
        *error = "no controller";
        return nullptr;
    }
    // Set before the state is passed on, so the controller already has its handler if it reports a
    // change while taking the state in.
    if (p->controller_->vtbl->setComponentHandler(
            p->controller_, reinterpret_cast<IComponentHandler*>(&p->handler_)) != kResultOk) {
        *error = "setComponentHandler failed";
        return nullptr;
    }
    // The controller learns the component's state, as a host does after creation.
    std::vector<std::uint8_t> state, ignored;
    {
        // Neither filler nor chunk limit here. A second stream is needed because the first stands
        // at its end after the write. A component that gives no state is no error.
        Vst3Stream s(0, 0);
        if (p->component_->vtbl->getState(p->component_, s.stream()) == kResultOk) {
            Vst3Stream in(s.written(), 0, 0);
            p->controller_->vtbl->setComponentState(p->controller_, in.stream());
        }
    }
    // Takes the width of the main bus, the first in each direction; start() replaces it with the
    // arrangement finally agreed. A direction without an audio bus is skipped.
    for (BusDirection dir : {kInput, kOutput}) {
        if (p->component_->vtbl->getBusCount(p->component_, kAudio, dir) < 1) continue;
        BusInfo bus{};
        if (p->component_->vtbl->getBusInfo(p->component_, kAudio, dir, 0, &bus) == kResultOk) {
            (dir == kInput ? p->inChannels_ : p->outChannels_) = bus.channelCount;
        }
    }
    return p;
}

// Undoes create() backwards: processing stops, the halves are parted, then the controller goes and
// the component last. It also runs on partly created instances, hence the tests on each pointer
// and flag.
Vst3Plugin::~Vst3Plugin() {
    stop();
    if (componentPoint_ != nullptr && controllerPoint_ != nullptr) {
        componentPoint_->vtbl->disconnect(componentPoint_, controllerPoint_);
        controllerPoint_->vtbl->disconnect(controllerPoint_, componentPoint_);
    }
    releaseObject(componentPoint_);
    releaseObject(controllerPoint_);
    if (controller_ != nullptr) {
        // The handler is a member of this object, so the controller must forget it before it goes.
        controller_->vtbl->setComponentHandler(controller_, nullptr);
        if (controllerInitialized_) controller_->vtbl->terminate(controller_);
        releaseObject(controller_);
    }
    releaseObject(processor_);
    if (component_ != nullptr) {
        if (componentInitialized_) component_->vtbl->terminate(component_);
        releaseObject(component_);
    }
}

// Covers audio and event buses in both directions, auxiliary ones included.
bool Vst3Plugin::activateAllBuses(bool on) {
    bool ok = true;
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component_->vtbl->getBusCount(component_, type, dir);
            for (int32 i = 0; i < n; ++i) {
                // The call comes before the result is folded in, so one refusal does not keep the
                // remaining buses from being switched; it only makes the answer false.
                ok &= component_->vtbl->activateBus(component_, type, dir, i, on ? 1 : 0) ==
                      kResultOk;
            }
        }
    }
    return ok;
}

// Must come before setActive(true), since a VST 3 plug-in takes its rate and largest block only
// while inactive. No later block may be longer than `maxBlock`.
bool Vst3Plugin::setup(double rate, int maxBlock, int sampleSize, int mode) {
    ProcessSetup setup{mode, sampleSize, maxBlock, rate};
    symbolicSize_ = sampleSize;
    return processor_->vtbl->setupProcessing(processor_, &setup) == kResultOk;
}

bool Vst3Plugin::setActive(bool on) {
    const bool ok = component_->vtbl->setActive(component_, on ? 1 : 0) == kResultOk;
    // A failed activation leaves active_ false, and so does every call that switches off.
    active_ = on && ok;
    return ok;
}

bool Vst3Plugin::setProcessing(bool on) {
    const tresult r = processor_->vtbl->setProcessing(processor_, on ? 1 : 0);
    // Recorded whatever the answer, so stop() still sends the matching call. A plug-in may leave
    // this method out, and kNotImplemented therefore counts as success.
    processing_ = on;
    return r == kResultOk || r == kNotImplemented;
}

// The order is the format's: setup, buses and their arrangement while inactive, then activation,
// then processing. After a failure part of this may be in force; stop() takes back what the flags
// record.
bool Vst3Plugin::start(double rate, int maxBlock) {
    if (!setup(rate, maxBlock)) return false;
    if (!activateAllBuses(true)) return false;
    SpeakerArrangement in = kArrStereo, out = kArrStereo;
    const int32 ins = component_->vtbl->getBusCount(component_, kAudio, kInput);
    const int32 outs = component_->vtbl->getBusCount(component_, kAudio, kOutput);
    // Stereo is proposed only to a plug-in with exactly one audio bus each way. The answer is
    // ignored, because the loop below asks what the plug-in really settled on.
    if (ins == 1 && outs == 1) processor_->vtbl->setBusArrangements(processor_, &in, 1, &out, 1);
    for (BusDirection dir : {kInput, kOutput}) {
        // If a plug-in keeps a mono output, its arrangement counts one channel, and outChannels_
        // becomes 1 for the blocks that follow.
        SpeakerArrangement a = 0;
        if ((dir == kInput ? ins : outs) > 0 &&
            processor_->vtbl->getBusArrangement(processor_, dir, 0, &a) == kResultOk) {
            (dir == kInput ? inChannels_ : outChannels_) = channelCount(a);
        }
    }
    return setActive(true) && setProcessing(true);
}

// The reverse of start(). The flags make it harmless to call twice, or when nothing was started,
// as the destructor may do.
void Vst3Plugin::stop() {
    if (processing_) setProcessing(false);
    processing_ = false;
    if (active_) setActive(false);
    active_ = false;
}

// Processes one block of 32-bit samples. `in` and `out` must hold as many channel pointers as the
// main buses have channels; null for either presents no bus on that side. Changes, events and
// context may each be null.
tresult Vst3Plugin::process(float* const* in, float* const* out, int frames,
                            Vst3ParameterChanges* changes, Vst3EventList* events,
                            ProcessContext* context, Vst3ParameterChanges* outChanges, int mode) {
    AudioBusBuffers inputs{};
    AudioBusBuffers outputs{};
    inputs.numChannels = inChannels_;
    inputs.channelBuffers32 = const_cast<float**>(in);
    outputs.numChannels = outChannels_;
    outputs.channelBuffers32 = const_cast<float**>(out);
    ProcessData data{};
    data.processMode = mode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = in != nullptr ? 1 : 0;
    data.numOutputs = out != nullptr ? 1 : 0;
    data.inputs = in != nullptr ? &inputs : nullptr;
    data.outputs = out != nullptr ? &outputs : nullptr;
    // The output lists are always there, as hosts give them; they start empty.
    Vst3ParameterChanges ownOut;
    // Lists made here last for this call only: output events are dropped on return, and output
    // parameter changes are kept only if the caller passes `outChanges`.
    Vst3EventList outEvents;
    data.inputParameterChanges = changes != nullptr ? changes->list() : nullptr;
    data.outputParameterChanges = outChanges != nullptr ? outChanges->list() : ownOut.list();
    data.inputEvents = events != nullptr ? events->list() : nullptr;
    data.outputEvents = outEvents.list();
    data.processContext = context;
    return processRaw(&data);
}

// The 64-bit counterpart, for an instance set up with kSample64. It always presents one bus each
// way, and it offers no output lists and no time context, which the empty initialiser leaves null.
tresult Vst3Plugin::process64(double* const* in, double* const* out, int frames,
                              Vst3ParameterChanges* changes, Vst3EventList* events) {
    AudioBusBuffers inputs{};
    AudioBusBuffers outputs{};
    inputs.numChannels = inChannels_;
    inputs.channelBuffers64 = const_cast<double**>(in);
    outputs.numChannels = outChannels_;
    outputs.channelBuffers64 = const_cast<double**>(out);
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.inputParameterChanges = changes != nullptr ? changes->list() : nullptr;
    data.inputEvents = events != nullptr ? events->list() : nullptr;
    return processRaw(&data);
}

int Vst3Plugin::paramCount() const { return controller_->vtbl->getParameterCount(controller_); }

bool Vst3Plugin::paramInfo(int index, ParameterInfo* info) const {
    return controller_->vtbl->getParameterInfo(controller_, index, info) == kResultOk;
}

// Compares titles as UTF-8 text and returns the first match, so a repeated title finds the earlier
// parameter. Asks the controller for each parameter in turn, so it is not for use in every block.
ParamID Vst3Plugin::paramIdByTitle(const std::string& title) const {
    const int n = paramCount();
    for (int i = 0; i < n; ++i) {
        ParameterInfo info{};
        if (paramInfo(i, &info) && fromUtf16(info.title, 128) == title) return info.id;
    }
    return kNoParamId;
}

// The controller's own wording for a value between 0 and 1, which need not be the current one.
// Empty when the controller has no text for it.
std::string Vst3Plugin::paramText(ParamID id, double normalized) const {
    String128 text{};
    if (controller_->vtbl->getParamStringByValue(controller_, id, normalized, text) != kResultOk) {
        return {};
    }
    return fromUtf16(text, 128);
}

bool Vst3Plugin::saveState(std::vector<std::uint8_t>* component,
                           std::vector<std::uint8_t>* controller, std::size_t chunk) {
    // Hosts write the state into the middle of their own stream.
    Vst3Stream a(chunk, 48);
    // A component must be able to give its state; failure here leaves both outputs untouched.
    if (component_->vtbl->getState(component_, a.stream()) != kResultOk) return false;
    *component = a.written();
    // A controller with no state of its own may say so.
    Vst3Stream b(chunk, 48);
    const tresult r = controller_->vtbl->getState(controller_, b.stream());
    // kNotImplemented passes, and the controller's part is then whatever was written, normally
    // nothing.
    if (r != kResultOk && r != kNotImplemented) return false;
    *controller = b.written();
    return true;
}

// Restores in the order the format expects: the component's state to the component, the same state
// to the controller, then the controller's own. A failure stops there, with the earlier parts
// already applied.
bool Vst3Plugin::loadState(const std::vector<std::uint8_t>& component,
                           const std::vector<std::uint8_t>& controller, std::size_t chunk) {
    Vst3Stream a(component, chunk, 48);
    if (component_->vtbl->setState(component_, a.stream()) != kResultOk) return false;
    // A fresh stream over the same bytes, since the component has read the first one and moved its
    // position.
    Vst3Stream b(component, chunk, 48);
    if (controller_->vtbl->setComponentState(controller_, b.stream()) != kResultOk) return false;
    Vst3Stream c(controller, chunk, 48);
    const tresult r = controller_->vtbl->setState(controller_, c.stream());
    // A controller without setState is fine only if there was nothing to give it; otherwise saved
    // data would be lost without notice.
    return r == kResultOk || (r == kNotImplemented && controller.empty());
}

// Copied under the lock, because the plug-in may add an edit from another thread while the caller
// reads. The other record getters do the same.
std::vector<Vst3Edit> Vst3Plugin::edits() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return edits_;
}

std::vector<std::int32_t> Vst3Plugin::restarts() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return restarts_;
}

std::vector<Vst3Plugin::RunLoopEntry> Vst3Plugin::runLoopEntries() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return runLoopEntries_;
}

// Calls each registered timer once, without regard to its interval; the caller decides when.
void Vst3Plugin::fireTimers() {
    // Walks a copy, so the lock is free during the calls and a timer may register or unregister
    // handlers without a deadlock. A timer added meanwhile waits for the next round.
    for (const RunLoopEntry& e : runLoopEntries()) {
        if (e.fd >= 0) continue;
        auto* timer = static_cast<ITimerHandler*>(e.handler);
        timer->vtbl->onTimer(timer);
    }
}

// The same for descriptors: each handler is called once, whether or not its descriptor has data,
// so handlers must cope with having nothing to read.
void Vst3Plugin::fireFds() {
    for (const RunLoopEntry& e : runLoopEntries()) {
        if (e.fd < 0) continue;
        auto* handler = static_cast<IEventHandler*>(e.handler);
        handler->vtbl->onFDIsSet(handler, e.fd);
    }
}

std::vector<ViewRect> Vst3Plugin::resizeRequests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return resizes_;
}

}  // namespace korvelin::host
