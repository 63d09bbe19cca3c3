/*
 * Builds the manifest's JSON text by hand as a pretty-printed string. ObjectWriter appends one
 * "key": value member at a time to a string it shares with its caller, putting a comma and a
 * newline before every member but the first, while the caller writes the braces. arrayOf turns a
 * list into an array of such objects. manifestJson nests the root object, a payload object built
 * in a second string, and four arrays, each handed to the root as a finished value. jsonQuote
 * escapes every key and text value, and currentTimeText gives the default creation time.
 */
#include "tools/ManifestWriter.h"

#include <cstdio>
#include <ctime>

namespace packer
{
namespace
{
/** Writes the members of one JSON object, one per line, at the given indent. */
class ObjectWriter
{
public:
    ObjectWriter (std::string& outText, int indentLevel) : out (outText), indent (indentLevel) {}

    void text (const char* key, const std::string& value)  { raw (key, jsonQuote (value)); }
    void number (const char* key, long long value)         { raw (key, std::to_string (value)); }
    void flag (const char* key, bool value)                { raw (key, value ? "true" : "false"); }

    // raw takes the value as finished JSON, so quoted texts, numbers, flags, the nested object and
    // the arrays all pass through it. The indent is two spaces per level, so level 1 puts the
    // root's members two spaces in.
    void raw (const char* key, const std::string& value)
    {
        if (! first)
            out += ",\n";
        first = false;
        out += std::string ((size_t) indent * 2, ' ') + jsonQuote (key) + ": " + value;
    }

private:
    std::string& out;
    int indent;
    bool first = true;
};

/** A JSON array of objects at the given indent; each element writes its members through
    the ObjectWriter it is given.
*/
template <typename Row, typename WriteRow>
std::string arrayOf (const std::vector<Row>& rows, int indent, WriteRow writeRow)
{
    // An empty list is written as [] on the key's own line rather than as an opened block.
    if (rows.empty())
        return "[]";

    // With indent 1 the closing bracket gets two spaces, each element's braces four, and its
    // members, at level 3, six.
    std::string pad ((size_t) indent * 2, ' ');
    std::string result = "[\n";
    for (size_t i = 0; i < rows.size(); ++i)
    {
        result += pad + "  {\n";
        ObjectWriter members (result, indent + 2);
        writeRow (members, rows[i]);
        result += "\n" + pad + "  }";
        result += i + 1 < rows.size() ? ",\n" : "\n";
    }
    return result + pad + "]";
}
} // namespace

std::string jsonQuote (const std::string& text)
{
    std::string result = "\"";
    for (char c : text)
    {
        switch (c)
        {
            case '"':  result += "\\\""; break;
            case '\\': result += "\\\\"; break;
            case '\b': result += "\\b"; break;
            case '\f': result += "\\f"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '\t': result += "\\t"; break;
            default:
                if ((unsigned char) c < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) (unsigned char) c);
                    result += escaped;
                }
                else
                {
                    result += c;
                }
        }
    }
    return result + "\"";
}

std::string currentTimeText()
{
    auto now = std::time (nullptr);
    std::tm utc {};
    // gmtime_r is the POSIX reentrant form, which fills utc instead of returning a shared static
    // result.
    gmtime_r (&now, &utc);
    char text[32];
    // The text is 20 characters long, well inside the 32-byte buffer.
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string manifestJson (const Contents& contents, const ManifestFields& fields)
{
    std::string json = "{\n";
    ObjectWriter root (json, 1);
    root.number ("format", fields.format);
    root.text ("product", fields.product);
    root.text ("version", fields.version);
    root.text ("platform", fields.platform);
    root.text ("created", fields.created);

    // The payload object is built in its own string at level 2, closed with its brace indented two
    // spaces, and then passed whole to root as a raw value.
    std::string payload = "{\n";
    ObjectWriter payloadMembers (payload, 2);
    payloadMembers.text ("file", fields.payloadFile);
    payloadMembers.text ("compression", fields.compression);
    payloadMembers.number ("bytes", fields.payloadBytes);
    payloadMembers.number ("uncompressed", fields.uncompressed);
    payload += "\n  }";
    root.raw ("payload", payload);

    root.raw ("parts", arrayOf (contents.parts, 1, [] (ObjectWriter& w, const PartEntry& part)
    {
        w.text ("id", part.id);
        w.text ("item", part.item);
        w.number ("bytes", part.bytes);
    }));
    root.raw ("files", arrayOf (contents.files, 1, [] (ObjectWriter& w, const FileEntry& file)
    {
        w.text ("part", file.part);
        w.text ("path", file.path);
        w.number ("size", file.size);
        w.flag ("exec", file.exec);
    }));
    root.raw ("dirs", arrayOf (contents.dirs, 1, [] (ObjectWriter& w, const DirEntry& dir)
    {
        w.text ("part", dir.part);
        w.text ("path", dir.path);
    }));
    root.raw ("links", arrayOf (contents.links, 1, [] (ObjectWriter& w, const LinkEntry& link)
    {
        w.text ("part", link.part);
        w.text ("path", link.path);
        w.text ("target", link.target);
    }));
    // No member line ends in a newline, so the last one is ended here, followed by the root's
    // closing brace and the final LF.
    return json + "\n}\n";
}

} // namespace packer
