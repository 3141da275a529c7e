/*
 * Keeps the last error of one calling context and turns error codes into text. An operation clears
 * code and detail through enterFunction; on failure it stores the detail first and the code last,
 * because setError may trace the complete text straight away. ds_GetErrorText then chooses its
 * source by one bit of the code: the fixed table here or the system's errno texts. The state has
 * no lock, so each one belongs to a single thread at a time.
 */
#include "eventports/porterrors.h"

#include "eventports/trace.h"

#include <cstring>
#include <string.h>
#include <type_traits>

namespace odv::ports {

namespace {

struct CodeText {
    quint32 code;
    const char* text;
};

// Texts of the library's codes 0xA0000001 to 0xA0000058; callers show them, so they stay as they are.
constexpr CodeText kTexts[] = {
    {0xA0000001u, "ds_GetTempPath failed, TempPath is longer than 260 chars"},
    {0xA0000002u, "ds_GetFolderPath failed, Path does not exist"},
    {0xA0000003u, "ds_GetFolderPath failed, Invalid FolderID"},
    {0xA0000004u, "ds_String2File error, No filename specified"},
    {0xA0000005u, "ds_String2File API call to CreateFile failed"},
    {0xA0000006u, "ds_String2File API call to WriteFile failed"},
    {0xA0000007u, "ds_String2File API call to CloseHandle failed"},
    {0xA0000008u, "ds_File2String error, No filename specified"},
    {0xA0000009u, "ds_File2String API call to CreateFile failed"},
    {0xA000000Au, "ds_File2String error, File does not exist"},
    {0xA000000Bu, "ds_File2String API call to ReadFile failed"},
    {0xA000000Cu, "ds_File2String API call to CloseHandle failed"},
    {0xA000000Du, "ds_EmptyPort failed, Could not empty buffer"},
    {0xA000000Eu, "ds_GSMGetReply failed, Timeout"},
    {0xA000000Fu, "ds_GetGSMReply error, Receive buffer too small"},
    {0xA0000010u, "ds_GSMEchoOFF failed"},
    {0xA0000011u, "ds_GSMSendSMS failed"},
    {0xA0000012u, "ds_GSMEnterPin failed"},
    {0xA0000013u, "ds_GSMSetSMSTextmode failed"},
    {0xA0000014u, "NewPort failed, Error opening port"},
    {0xA0000015u, "NewPort failed, Error setting com buffers"},
    {0xA0000016u, "ResetPort API call to BuildCommDCB failed"},
    {0xA0000017u, "ResetPort API call to SetCommState failed"},
    {0xA0000018u, "ResetPort API call to SetCommTimeouts failed"},
    {0xA0000019u, "WritePort API call to WriteFile failed"},
    {0xA000001Au, "ReadPort API call to ReadFile failed"},
    {0xA000001Bu, "SethandShake API call to SetCommState failed"},
    {0xA000001Cu, "ds_SetReg API call to RegOpenKeyEx failed"},
    {0xA000001Du, "ds_CloseReg API call to RegCloseKey failed"},
    {0xA000001Eu, "ds_PagerSend failed, ATZ does not return OK"},
    {0xA000001Fu, "ds_PagerSend failed, No CONNECT detected"},
    {0xA0000020u, "ds_PagerSend failed, +++ unsuccessful"},
    {0xA0000021u, "ds_PagerSend failed, ATH0 unsuccessful"},
    {0xA0000022u, "ds_GSMReadSMS failed, Index out of range"},
    {0xA0000023u, "ds_GSMDeleteSMS failed, Index out of range"},
    {0xA0000024u, "ds_GSMEnterPin error, No PIN specified"},
    {0xA0000025u, "ds_GSMReadSMS failed, Unexpected response"},
    {0xA0000026u, "ds_PAGERGetReply failed, Timeout"},
    {0xA0000027u, "ds_GSMSetSMSReport failed"},
    {0xA0000028u, "ds_GSMReadSMSInit failed, Could not select report source"},
    {0xA0000029u, "UseCommEvents API call to SetCommMask failed"},
    {0xA000002Au, "MonitorCommEvents API call to WaitCommEvent failed"},
    {0xA000002Bu, "ds_GSMSelectSR failed, Unexpected response"},
    {0xA000002Cu, "ds_GSMDeleteSMSReport failed, Unexpected response"},
    {0xA000002Du, "ds_GSMReadSMSReport failed, Index out of range"},
    {0xA000002Eu, "ds_GSMReadSMSReport failed, Unexpected response"},
    {0xA000002Fu, "ds_GSMSetEvents failed"},
    {0xA0000030u, "ds_GSMReset failed"},
    {0xA0000031u, "ds_GetFileVersionInfo error"},
    {0xA0000032u, "ds_SetClipboard error"},
    {0xA0000033u, "AddAlerts error"},
    {0xA0000034u, "CloseHandle error"},
    {0xA0000035u, "WinAccept error"},
    {0xA0000036u, "ds_WTSCallBack error"},
    {0xA0000037u, "WritePortWait error"},
    {0xA0000038u, "ds_GetDLLVersion error"},
    {0xA0000039u, "ds_UnloadDLLProc error"},
    {0xA000003Au, "ds_loadDLLProc error"},
    {0xA000003Bu, "ds_File2String error"},
    {0xA000003Cu, "ds_GetHIcon error"},
    {0xA000003Du, "ds_MoveFile error"},
    {0xA000003Eu, "ds_DeleteFile error"},
    {0xA000003Fu, "ds_CreateDirectory error"},
    {0xA0000040u, "ds_RemoveDirectory error"},
    {0xA0000041u, "ds_GetFolderPath error"},
    {0xA0000042u, "ds_GetTempPath error"},
    {0xA0000043u, "ds_GSMPagerSend error"},
    {0xA0000044u, "ds_PutReg error"},
    {0xA0000045u, "ds_GetReg error"},
    {0xA0000046u, "ds_CreateShortcut error"},
    {0xA0000047u, "GetFreeDiskSpace error"},
    {0xA0000048u, "GetDiskSpace error"},
    {0xA0000049u, "ds_GetDiskMegs error"},
    {0xA000004Au, "ds_GetIDETemperature error"},
    {0xA000004Bu, "ds_WinTaskbarBalloon error"},
    {0xA000004Cu, "ds_Win98Balloon error"},
    {0xA000004Du, "WinTaskbarAddIcon error"},
    {0xA000004Eu, "WinTaskbarRemoveIcon error"},
    {0xA000004Fu, "WinTaskbarChangeIcon error"},
    {0xA0000050u, "WinBringToFront error"},
    {0xA0000051u, "WinOnTop error"},
    {0xA0000052u, "WinNotOnTop error"},
    {0xA0000053u, "ds_HideWindow error"},
    {0xA0000054u, "ds_ShowWindow error"},
    {0xA0000055u, "ds_VisibleOnDesktop error"},
    {0xA0000056u, "ds_WinTransparent error"},
    {0xA0000057u, "ds_StatusRectangle error"},
    {0xA0000058u, "ds_StatusGrip error"},
};

// Stands in for both kinds of code, library and system, when no usable text was found.
const QString kUnknown = QStringLiteral("Unknown Sardek error code");

// The limit counts UTF-16 units, as QString::size() does, not bytes.
QString cut(const QString& s) { return s.size() > PortErrorState::kMaxText ? s.left(PortErrorState::kMaxText) : s; }

// Takes off blanks only, not tabs or line ends; a text of nothing but blanks becomes empty.
QString rtrimmed(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    return s.left(n);
}

// strerror_r in either of its two shapes.
QString errnoText(int err)
{
    char buf[512];
    // Ended up front, so that buf holds a valid empty text even if the call leaves it untouched.
    buf[0] = 0;
    // The GNU form returns a pointer that may lead to a fixed text instead of buf, so there the
    // result has to be read and not the buffer.
    const auto r = strerror_r(err, buf, sizeof buf);
    const char* text = nullptr;
    if constexpr (std::is_pointer_v<std::remove_cv_t<decltype(r)>>) text = r;
    else text = (r == 0) ? buf : "";
    return QString::fromLocal8Bit(text ? text : "");
}

} // namespace

void PortErrorState::enterFunction(const QString& name, bool keepName)
{
    // Code and detail go in either case. With keepName the earlier name stays, so an error raised
    // further inside is still reported under the outer operation.
    m_code = 0;
    m_detail.clear();
    if (!keepName) m_function = cut(name);
}

void PortErrorState::setDetail(const QString& detail) { m_detail = cut(detail); }

quint32 PortErrorState::setError(quint32 code)
{
    // Stored before the trace, since ds_GetErrorText with useLast set ignores its first argument
    // and reads code, detail and function from this object.
    m_code = code;
    if (trace::hasSwitch(QStringLiteral("/debug"))) ds_Debug(ds_GetErrorText(0, true, this));
    return code;
}

void PortErrorState::clear()
{
    // Unlike enterFunction, this forgets the function name as well.
    m_code = 0;
    m_detail.clear();
    m_function.clear();
}

QString ds_SysErrorText(int err)
{
    QString text = errnoText(err);
    // The line end goes before the length test, so a text made up of nothing else counts as empty.
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    if (text.size() < 3) return QString();
    return cut(text);
}

QString libraryErrorText(quint32 code)
{
    // A plain search from the top, so the table need not stay sorted; an empty result tells the
    // caller that the code is not listed.
    for (const auto& e : kTexts)
        if (e.code == code) return QString::fromLatin1(e.text);
    return QString();
}

// With code 0xA0000014, detail "port=COM1:, No such file or directory" and function "NewPort",
// useLast gives "NewPort failed, Error opening port, port=COM1:, No such file or directory,
// NewPort". Asking for the last error without a state gives an empty text.
QString ds_GetErrorText(quint32 code, bool useLast, const PortErrorState* state)
{
    QString suffix;
    if (useLast) {
        if (!state) return QString();
        code = state->code();
        suffix = QStringLiteral(", ") + rtrimmed(state->detail()) + QStringLiteral(", ") + state->function();
    }
    // Tested only after the state's code has been taken, so a context without an error gives an
    // empty text and not a bare suffix of commas.
    if (code == 0) return QString();

    QString text;
    // 0xA0000014 has the bit 0x20000000 set and goes to the table; 2, an errno value, does not.
    if ((code & kLibraryCodeBit) == 0) {
        // A system code: errno values are small positive numbers; glibc names the ones it does not
        // know "Unknown error N".
        const int err = static_cast<int>(code);
        // A code above 0x7FFFFFFF would turn negative as an int, so it skips the system call and
        // ends as unknown.
        text = (code > 0x7FFFFFFFu) ? QString() : errnoText(err);
        if (text.isEmpty() || text.startsWith(QLatin1String("Unknown error")) || text.size() > 254) text = kUnknown;
    } else {
        text = libraryErrorText(code);
        if (text.isEmpty()) text = kUnknown;
    }
    // The suffix is empty unless useLast is set. The trim matters when the function name is empty:
    // the suffix then ends in a comma without a blank behind it.
    return text + rtrimmed(suffix);
}

} // namespace odv::ports
