/*
 * Turns a scenario tag into an HTTP GET or POST and hands the outcome back through variables and a
 * handler. request() checks the URL, creates the socket, gathers headers and fields and starts
 * sending; finish() writes the code and text to the variables the tag names, then runs or queues
 * the tag as a handler. m_block keeps the tag between the two. A request that cannot start goes
 * through failToStart(), which ends in finish() with code -1.
 */
#include "core/CTolvaneHttp.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CBinaryStream.h"
#include "foundation/CFileName.h"
#include "foundation/CMemory.h"
#include "foundation/CTolvanePackFile.h"
#include "net/CHttpSocket.h"
#include "net/CMimeMultiPart.h"
#include "net/CUrl.h"

#include <cstdint>
#include <cstdio>

namespace tolvane {

namespace {

const char* const START_FAILED = "ドメインが見つからないか、不正なURLです";

std::string lowerAscii(std::string text)
{
    // Bytes outside A to Z stay as they are, so the result does not depend on the locale:
    // "Content-Type" becomes "content-type".
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Sets a header, replacing any spelling of the same name.
void setHeader(CHttpSocket::HeaderMap& headers, const std::string& key, const std::string& value)
{
    for (auto it = headers.begin(); it != headers.end();) {
        if (lowerAscii(it->first) == lowerAscii(key))
            it = headers.erase(it);
        else
            ++it;
    }
    headers[key] = value;
}

} // namespace

CTolvaneHttp::CTolvaneHttp(CTolvane* core) : m_core(core)
{
}

CTolvaneHttp::~CTolvaneHttp() = default;

std::shared_ptr<CHttpSocket> CTolvaneHttp::createSocket(const std::string& host, int port)
{
    return std::make_shared<CHttpSocket>(host, port);
}

void CTolvaneHttp::failToStart(int errorCode, int systemError)
{
    // The codes of a live socket replace the arguments, so a caller with a code of its own must
    // reset m_socket first. They are copied before the reset because finish() reads the members
    // once the socket is gone.
    if (m_socket) {
        errorCode = m_socket->getErrorCode();
        systemError = m_socket->getSystemError();
    }
    m_socket.reset();
    m_errorCode = errorCode;
    m_systemError = systemError;
    finish(-1, m_core->fromUtf8(START_FAILED));
}

bool CTolvaneHttp::request(const CScriptBlock& block)
{
    // One request at a time: true means a socket is still held and this tag was not taken. A start
    // that fails returns false, since its outcome has already gone through finish().
    if (m_socket)
        return true;
    m_block = block;
    m_errorCode = 0;
    m_systemError = 0;
    CUrl url(block.getAttribute("url"));
    // Only plain HTTP is spoken: a request meant for another scheme is never
    // sent in the clear.
    if (!url.isPlainHttp() || !url.isValid()) {
        failToStart(CClientSocket::ERROR_RESOLVE, 0);
        return false;
    }
    m_socket = createSocket(url.getHost(), url.getPort());
    m_socket->setNonBlocking();

    CHttpSocket::HeaderMap headers;
    // Pairs are numbered from 0 and end at the first gap: with pairs 0 and 2 but no 1, pair 2 is
    // not sent.
    for (int n = 0;; ++n) {
        std::string key = "header_key" + std::to_string(n);
        std::string value = "header_value" + std::to_string(n);
        if (!block.hasAttribute(key) || !block.hasAttribute(value))
            break;
        headers[block.getAttribute(key)] = block.getAttribute(value);
    }
    if (block.hasAttribute("filename"))
        m_socket->setDownloadFile(block.getAttribute("filename"));

    if (block.getName() != "httppost") {
        m_socket->setRequestHeaders(headers);
        if (m_socket->sendGet(url.getRequestPath()))
            failToStart(0, 0);
        return false;
    }

    // Both kinds of body are built side by side, because whether there is a file part is known
    // only after the last field. form takes the value fields; parts takes values and files.
    std::string form;
    MultiPartList parts;
    bool withFile = false;
    bool badField = false;
    for (int n = 0;; ++n) {
        std::string number = std::to_string(n);
        std::string keyName = "key" + number;
        if (!block.hasAttribute(keyName))
            break;
        const std::string& key = block.getAttribute(keyName);
        std::string valueName = "value" + number;
        std::string fileName = "file" + number;
        std::string header;
        if (block.hasAttribute(valueName)) {
            const std::string& value = block.getAttribute(valueName);
            if (!form.empty())
                form += '&';
            form += key + "=" + value;
            if (CMimeMultiPart::makeFormDataHeader(key, "", header))
                badField = true;
            else
                parts.push_back(CMimeMultiPart::createTextPart(header, value));
        } else if (block.hasAttribute(fileName)) {
            const std::string& path = block.getAttribute(fileName);
            CTolvanePackFile file;
            if (file.open(path)) {
                m_core->reportTagError(1, block, "%sパラメータで指定されたファイルが見つかりません。", fileName.c_str());
                continue;
            }
            int64_t size = file.getSize();
            // The whole request is held in memory: a file past 2 GiB cannot go.
            if (size < 0 || size > INT32_MAX) {
                m_core->reportTagError(1, block, "%sパラメータで指定されたファイルが見つかりません。", fileName.c_str());
                continue;
            }
            auto data = makeMemory(static_cast<uint32_t>(size));
            size_t got = size > 0 ? file.read(data->getData(), static_cast<size_t>(size)) : 0;
            // A short read keeps what arrived: 7 bytes read out of 10 make a part of 7 over the
            // same buffer.
            if (got != static_cast<size_t>(size))
                data = std::make_shared<CMemory>(data->getBuffer(), 0, static_cast<uint32_t>(got));
            // The file's own name travels, never the folders it came from.
            CFileName name(path);
            if (CMimeMultiPart::makeFormDataHeader(key, name.getName(), header)) {
                badField = true;
            } else {
                parts.push_back(CMimeMultiPart::createDataPart(header, data));
                withFile = true;
            }
        } else {
            m_core->reportTagError(1, block, "%sパラメータに対応する %sパラメータまたは %sパラメータがありません。",
                                   keyName.c_str(), valueName.c_str(), fileName.c_str());
        }
    }
    bool failed;
    // A post whose files all failed to load also comes here and sends its value fields. badField
    // does not matter on this path, since form uses no part headers.
    if (!withFile) {
        setHeader(headers, "Content-Type", "application/x-www-form-urlencoded");
        m_socket->setRequestHeaders(headers);
        failed = m_socket->sendRequest(url.getRequestPath(), form.c_str(), static_cast<uint32_t>(form.size()));
    } else {
        // The socket is dropped first so that failToStart() reports ERROR_FORM_FIELD and not the
        // socket's codes.
        if (badField) {
            m_socket.reset();
            failToStart(ERROR_FORM_FIELD, 0);
            return false;
        }
        CBinaryStream stream;
        std::string boundary;
        if (writeMultipartBody(stream, boundary, parts)) {
            m_socket.reset();
            failToStart(CHttpSocket::ERROR_BAD_REQUEST_HEADER, 0);
            return false;
        }
        std::shared_ptr<CMemory> body = stream.getMemory();
        // The boundary is filled in by writeMultipartBody(), so this header has to wait until the
        // body is built.
        setHeader(headers, "Content-Type", "multipart/form-data; boundary=" + boundary);
        m_socket->setRequestHeaders(headers);
        failed = m_socket->sendRequest(url.getRequestPath(), body ? reinterpret_cast<const char*>(body->getData()) : "",
                                       body ? body->getSize() : 0);
    }
    if (failed)
        failToStart(0, 0);
    return false;
}

void CTolvaneHttp::finish(int code, const std::string& text)
{
    std::shared_ptr<CTolvaneVariables> variables = m_core->variables;
    variables->setInt(m_block.getAttribute("varname_code"), code);
    if (code < 0) {
        // After failToStart() the socket is gone and the saved codes apply; while a socket is
        // held, its own codes are read.
        int errorCode = m_socket ? m_socket->getErrorCode() : m_errorCode;
        int systemError = m_socket ? m_socket->getSystemError() : m_systemError;
        char codes[48];
        // Two ints of up to 11 characters, such as -2147483648, with the punctuation and the
        // closing NUL take at most 27 bytes, so the buffer holds them.
        std::snprintf(codes, sizeof codes, " (%d,%d)", errorCode, systemError);
        variables->setString(m_block.getAttribute("varname_data"), text + codes);
    } else {
        // The body as a scenario text: up to its first NUL byte.
        variables->setString(m_block.getAttribute("varname_data"), text.substr(0, text.find('\0')));
    }
    // Queued while the HTTP wait lasts: it runs when the next poll leaves it.
    m_core->runOrQueueHandler(m_block);
}

} // namespace tolvane
