/*
 * Builds the HTML status page: a table per output with its refresh rate, rendering size and frame
 * counts, outputs ordered by a natural sort of their names, inside a page shell with a fixed
 * style, a small request script and a footer naming the application. statusPage sorts and renders
 * the fragments, then htmlPage wraps them. escapeHTML guards every text taken from outside except
 * the body htmlPage is given, which must already be markup.
 */
#include "remote/http/StatusPage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace tolvane::remote {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char foldCase(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// -1, 0 or 1 for two digit runs compared by value, however long they are.
int compareNumbers(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view digits) {
        const auto first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The run of digits starting at `from`, empty when none starts there; a run reaching the end of
// the text stops at its size.
std::string_view digitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return text.substr(from, end - from);
}

// Built once on first use and shared by every page.
const std::string& styleElement() {
    static const std::string style =
        "<style>\n"
        "body {\n"
        "\tfont-family: -apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,Oxygen-Sans,Ubuntu,"
        "Cantarell,\"Helvetica Neue\",sans-serif;\n"
        "\tmargin: 4%;\n"
        "}\n"
        "button {\n"
        "\tcolor: inherit;\n"
        "\tborder: none;\n"
        "\tbackground: transparent;\n"
        "\tfont: inherit;\n"
        "\tfont-weight: bold;\n"
        "\tpadding: 0;\n"
        "\tcursor: pointer;\n"
        "\tmin-height: 3ex;\n"
        "\tpadding-right: 1ex;\n"
        "}\n"
        "button span {\n"
        "\tcolor: white;\n"
        "\tborder-radius: 0.7ex;\n"
        "\tbackground: #5BB21F;\n"
        "\tfont: inherit;\n"
        "\tfont-weight: bold;\n"
        "\tpadding: 0.2ex 0.7ex;\n"
        "\tmargin-right: 0.6ex;\n"
        "}\n"
        "button:hover { color: #5BB21F; }\n"
        "button:active { color: #488D19; }\n"
        "button:active span { background: #488D19; }\n"
        "fieldset { border: 1px solid #ccc; background: #fafafa; border-radius: 1em; "
        "text-align: center; }\n"
        "input { font: inherit; border: 1px solid #ccc; padding: 0.1em; }\n"
        "code {\n"
        "\tcolor: #555;\n"
        "}\n"
        ".footer {\n"
        "\tmargin-top: 2.5em;\n"
        "\tfont-size: 80%;\n"
        "\tcolor: #888;\n"
        "}\n"
        "hr { border: none; border-top: 1px solid #ccc; }\n"
        "</style>";
    return style;
}

// http_call calls back with the parsed JSON and status only for a 200 answer with a body, and with
// nulls on timeout, another status or unparseable text; `done` keeps the timer and the answer from
// both reporting. cue_call posts to /api/cue/ and ignores its callback.
const std::string& scriptElement() {
    static const std::string script =
        "<script>\n"
        "function http_call(method, url, content, content_type, timeout, callback) {\n"
        "\tvar done = false;\n"
        "\tvar finish = function(result, status) {\n"
        "\t\tif (done) return;\n"
        "\t\tdone = true;\n"
        "\t\tif (callback) callback(result, status);\n"
        "\t};\n"
        "\tvar request = new XMLHttpRequest();\n"
        "\tvar timer = setTimeout(function() { request.abort(); finish(null, null); }, "
        "timeout * 1000);\n"
        "\trequest.onreadystatechange = function() {\n"
        "\t\tif (request.readyState != 4) return;\n"
        "\t\tclearTimeout(timer);\n"
        "\t\tvar result = null;\n"
        "\t\tif (request.status == 200 && request.responseText) {\n"
        "\t\t\ttry { result = JSON.parse(request.responseText); } catch (e) { result = null; }\n"
        "\t\t}\n"
        "\t\tif (result === null) finish(null, null); else finish(result, request.status);\n"
        "\t};\n"
        "\trequest.open(method, url, true);\n"
        "\tif (content_type) request.setRequestHeader(\"Content-Type\", content_type);\n"
        "\trequest.send(content);\n"
        "}\n"
        "function cue_call(identifier, callback) {\n"
        "\thttp_call(\"POST\", \"/api/cue/\" + identifier, null, null, 1.5, function() {});\n"
        "}\n"
        "</script>";
    return script;
}

// The short version is shown with the build version as its hover title; all three texts are
// escaped.
std::string footerElement(const state::ApplicationIdentity& identity) {
    return "<div class=\"footer\">\n<hr>\n<p>" + escapeHTML(identity.displayName) +
           "\n<span title=\"" + escapeHTML(identity.buildVersion) + "\">" +
           escapeHTML(identity.shortVersion) + "</span>\n</p>\n</div>";
}

// Without a display the refresh reads "? Hz", size and renderer stay empty and the frame rows are
// left out. With one, a rate of 59.94 prints as "59.94 Hz" and a rendering size {1920, 1080} joins
// to "1920×1080".
std::string outputFragment(const OutputStatus& output) {
    std::string refresh = "?";
    std::string size;
    std::string renderer;
    std::string frames;
    if (output.display) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.02f", output.display->measuredRefreshRate);
        refresh = buffer;
        for (std::size_t i = 0; i < output.display->renderingSize.size(); ++i) {
            size += (i == 0 ? "" : "\u00d7") + std::to_string(output.display->renderingSize[i]);
        }
        if (output.display->renderStack) {
            renderer = " (" + *output.display->renderStack + ")";
        }
        // So that a venue sees an output dropping pictures.
        frames =
            "\n<tr>\n<th>Presented Frames\n<td>" + std::to_string(output.display->presentedFrames) +
            "\n<tr>\n<th>Missed Refreshes\n<td>" + std::to_string(output.display->missedRefreshes);
    }
    refresh += " Hz";
    return "<h2>" + escapeHTML(output.nodeName) + "</h2>\n<table>\n<tr>\n<th>Refresh Rate\n<td>" +
           escapeHTML(refresh) + "\n<tr>\n<th>Rendering\n<td>" + escapeHTML(size) + " " +
           escapeHTML(renderer) + frames + "\n</table>";
}

}  // namespace

// Reserved for the input's length, the least the output can be; each of the five markup characters
// becomes its entity.
std::string escapeHTML(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Walks both names together: where both have a digit, whole runs are compared by value and
// skipped, each by its own length; elsewhere characters compare lower-cased, as unsigned bytes. So
// "Output 9" comes before "Output 10", and "A" before "b".
bool finderLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const auto runA = digitRun(a, i);
            const auto runB = digitRun(b, j);
            if (const int order = compareNumbers(runA, runB); order != 0) {
                return order < 0;
            }
            i += runA.size();
            j += runB.size();
            continue;
        }
        const char ca = foldCase(a[i]);
        const char cb = foldCase(b[j]);
        if (ca != cb) {
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        }
        ++i;
        ++j;
    }
    // All compared alike: the name with less left over comes first, so "Out" precedes "Out 2";
    // equal names, or ones differing only in leading zeros such as "a01" and "a1", are less
    // neither way.
    return a.size() - i < b.size() - j;
}

// With a title the window reads "title — name" and the heading shows the title; without one both
// are the display name. `body` goes in as it is.
std::string htmlPage(const std::optional<std::string>& title, std::string_view body,
                     const state::ApplicationIdentity& identity) {
    const std::string windowTitle =
        title ? *title + " \u2014 " + identity.displayName : identity.displayName;
    const std::string heading = title ? *title : identity.displayName;
    std::string page = "<!doctype html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>" +
                       escapeHTML(windowTitle) + "</title>\n" + styleElement() + "\n" +
                       scriptElement() + "\n</head>\n<body>\n<h1>" + escapeHTML(heading) +
                       "</h1>\n";
    page += body;
    page += "\n" + footerElement(identity) + "\n</body>\n</html>";
    return page;
}

// Sorts pointers so no output is copied; the stable sort keeps outputs whose names compare equal
// in snapshot order.
std::string statusPage(const StatusSnapshot& snapshot, const state::ApplicationIdentity& identity) {
    std::vector<const OutputStatus*> outputs;
    outputs.reserve(snapshot.outputs.size());
    for (const auto& output : snapshot.outputs) {
        outputs.push_back(&output);
    }
    std::stable_sort(outputs.begin(), outputs.end(), [](const auto* a, const auto* b) {
        return finderLess(a->nodeName, b->nodeName);
    });
    std::string body;
    for (const auto* output : outputs) {
        body += outputFragment(*output);
    }
    // An empty computer name leaves the page titled by the application alone.
    const std::optional<std::string> title =
        snapshot.computerName.empty() ? std::nullopt : std::optional(snapshot.computerName);
    return htmlPage(title, body, identity);
}

}  // namespace tolvane::remote
