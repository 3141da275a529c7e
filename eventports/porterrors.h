#pragma once
// The serial library's error state and error texts.
//
// Every public operation of the library starts by naming itself, which clears the last error of
// the calling context; a failing operation stores a code and a detail text there and returns its
// own failure value. Nothing is thrown and nothing is shown.
//
// The program runs every window on one GUI thread, so "the calling context" is not a thread: each
// started procedure owns a PortOwner (serialport.h) that carries one PortErrorState.

#include <QString>
#include <QtGlobal>

namespace odv::ports {

// The library's own codes all carry this bit; a code without it is a system (errno) code.
constexpr quint32 kLibraryCodeBit = 0x20000000u;

constexpr quint32 ErrOpenPort = 0xA0000014u;        // "NewPort failed, Error opening port"
constexpr quint32 ErrSetBuffers = 0xA0000015u;      // "NewPort failed, Error setting com buffers"
constexpr quint32 ErrWriteFile = 0xA0000019u;       // "WritePort API call to WriteFile failed"
constexpr quint32 ErrReadFile = 0xA000001Au;        // "ReadPort API call to ReadFile failed"
constexpr quint32 ErrSetCommMask = 0xA0000029u;     // "UseCommEvents API call to SetCommMask failed"
constexpr quint32 ErrWaitCommEvent = 0xA000002Au;   // "MonitorCommEvents API call to WaitCommEvent failed"
constexpr quint32 ErrWritePortWait = 0xA0000037u;   // "WritePortWait error"

// The last error of one context: code (0 = none), detail text and the name of the library
// operation entered last. Texts are kept to 255 characters.
class PortErrorState {
public:
    static constexpr int kMaxText = 255;

    quint32 code() const { return m_code; }
    QString detail() const { return m_detail; }
    QString function() const { return m_function; }

    // Clears code and detail; stores the name unless keepName.
    void enterFunction(const QString& name, bool keepName = false);
    // The caller stores the detail before it sets the code.
    void setDetail(const QString& detail);
    // Stores the code, traces the full text with "/debug" and returns the code.
    quint32 setError(quint32 code);
    // Detail and code in one call.
    quint32 setError(quint32 code, const QString& detail)
    {
        setDetail(detail);
        return setError(code);
    }
    void clear();

private:
    quint32 m_code = 0;
    QString m_detail;
    QString m_function;
};

// The names the library's callers know.
inline void ds_EnterFunction(PortErrorState& state, const QString& name, bool keepName = false)
{
    state.enterFunction(name, keepName);
}
inline quint32 ds_SetError(PortErrorState& state, quint32 code) { return state.setError(code); }

// The system's text for an errno value: at most 255 characters, empty when shorter than 3.
QString ds_SysErrorText(int err);

// The text of a code (useLast false), or of the context's last error followed by ", ", the detail,
// ", " and the function name (useLast true). Code 0 gives the empty text; an unknown library code
// and a system code without a text give "Unknown Sardek error code".
QString ds_GetErrorText(quint32 code, bool useLast = false, const PortErrorState* state = nullptr);
inline QString ds_GetErrorText(const PortErrorState& state) { return ds_GetErrorText(0, true, &state); }

// The library's own text for one of its codes, or an empty text when the table lacks it.
QString libraryErrorText(quint32 code);

} // namespace odv::ports
