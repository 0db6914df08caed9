/*
 * Turns values into JSON text: numbers with nine significant digits by %.9g, non-finite ones as
 * null because JSON has no NaN or infinity, and strings quoted with escapes.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

namespace timbrix
{
std::string jsonNumber (double value)
{
    if (! std::isfinite (value))
        return "null";
    char text[40];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

std::string jsonString (const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s)
    {
        if (ch == '"' || ch == '\\')
            out += std::string ("\\") + ch;
        else if ((unsigned char) ch < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) (unsigned char) ch);
            out += escaped;
        }
        else
            out += ch;
    }
    return out + "\"";
}

} // namespace timbrix
