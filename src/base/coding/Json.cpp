#include "base/coding/Json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane::base::coding {

namespace {

using Json = nlohmann::ordered_json;

// Large texts are measured before any of them is built: a document far beyond the budget is
// then refused in one quick pass instead of after filling the budget, and every container of
// one within it is built in exactly the room its elements take (growing a vector would hold
// its old and new storage at once). Counts what the builder would (every value and every key,
// the nesting depth, and no more text than the strings hold) without decoding anything; the
// builder still checks as it goes, so the measure need only be exact for valid JSON.
constexpr std::size_t kMeasureTextsFrom = 1u << 20;

struct TextMeasure {
    std::optional<std::string_view> refusal;
    // Per container, in the order they open: its elements (an object's keys and values).
    std::vector<std::uint32_t> elements;
    std::uint64_t nodes = 0;
    std::uint64_t textBytes = 0;
};

TextMeasure measureText(std::string_view text, const DocumentBudget& budget) {
    TextMeasure measure;
    std::vector<std::size_t> open;  // the open containers' entries in measure.elements
    const auto countValue = [&] {
        if (!open.empty()) {
            ++measure.elements[open.back()];
        }
    };
    const auto refuse = [&](std::string_view why) {
        measure.refusal = why;
        return std::move(measure);
    };
    std::uint64_t& nodes = measure.nodes;
    std::uint64_t& textBytes = measure.textBytes;  // no more than the strings will hold
    std::size_t depth = 0;
    bool inToken = false;  // inside a number, true, false or null
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        switch (c) {
            case '"': {
                // To the closing quote: one not preceded by an odd run of backslashes.
                const char* const start = p;
                while (true) {
                    const auto* quote = static_cast<const char*>(
                        std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                    if (!quote) {
                        return measure;  // unterminated: the parser says so
                    }
                    const char* run = quote;
                    while (run > p && run[-1] == '\\') {
                        --run;
                    }
                    p = quote + 1;
                    if ((quote - run) % 2 == 0) {
                        break;
                    }
                }
                // At least one byte comes of every escape, which takes at most six characters.
                std::uint64_t bytes = static_cast<std::uint64_t>(p - 1 - start);
                for (const char* e = start; (e = static_cast<const char*>(std::memchr(
                                                 e, '\\', static_cast<std::size_t>(p - 1 - e))));
                     e += 2) {
                    bytes = bytes > 5 ? bytes - 5 : 0;
                }
                textBytes += bytes;
                if (textBytes > budget.maxStringBytes) {
                    return refuse(kTooMuchTextReason);
                }
                ++nodes;
                countValue();
                inToken = false;
                break;
            }
            case '[':
            case '{':
                if (++depth > budget.maxDepth) {
                    return refuse("the text is nested too deeply");
                }
                ++nodes;
                countValue();
                measure.elements.push_back(0);
                open.push_back(measure.elements.size() - 1);
                inToken = false;
                break;
            case ']':
            case '}':
                depth = depth > 0 ? depth - 1 : 0;
                if (!open.empty()) {
                    open.pop_back();
                }
                inToken = false;
                break;
            case ',':
            case ':':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                inToken = false;
                break;
            default:
                if (!inToken) {
                    ++nodes;
                    countValue();
                    inToken = true;
                }
                break;
        }
        if (nodes > budget.maxNodes) {
            return refuse(kTooManyNodesReason);
        }
        if (valueTreeBytes(nodes, textBytes) > budget.maxBytes) {
            return refuse(kTooMuchMemoryReason);
        }
    }
    return measure;
}

// The outline of a measured text whose top level is a container.
std::optional<DocumentOutline> outlineOf(std::string_view text, const TextMeasure& measure) {
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || measure.elements.empty() ||
        (text[first] != '[' && text[first] != '{')) {
        return std::nullopt;
    }
    const bool array = text[first] == '[';
    return DocumentOutline{
        .topLevel = array ? Value::Kind::array : Value::Kind::object,
        .topLevelElements = array ? measure.elements.front() : measure.elements.front() / 2u,
        .nodes = measure.nodes,
        .textBytes = measure.textBytes,
    };
}

// Builds a Value straight from the parser's events: no intermediate document, and the budget
// is checked as the text is read, so nothing beyond it is ever built.
class ValueBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // `elements`, when given, holds the measured size of every container (see measureText).
    ValueBuilder(const DocumentBudget& budget, const std::vector<std::uint32_t>* elements)
        : budget_(budget), elements_(elements) {}

    bool null() { return add(Value::null()); }
    bool boolean(bool b) { return add(Value::boolean(b)); }
    bool number_integer(number_integer_t i) { return add(Value::integer(i)); }
    bool number_unsigned(number_unsigned_t u) { return add(Value::unsignedInteger(u)); }
    bool number_float(number_float_t x, const string_t&) {
        if (!std::isfinite(x)) {
            error_ = "a number is out of range";
            return false;
        }
        return add(Value::real(x));
    }
    bool string(string_t& s) { return spendText(s.size()) && add(Value::string(std::move(s))); }
    bool binary(binary_t&) {
        error_ = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(string_t& k) {
        if (!spendNode() || !spendText(k.size())) {
            return false;
        }
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }
    bool hasResult() const { return hasResult_; }
    Value takeResult() { return std::move(result_); }

  private:
    bool spendNode() {
        if (nodes_ >= budget_.maxNodes) {
            error_ = kTooManyNodesReason;
            return false;
        }
        ++nodes_;
        return withinMemory();
    }

    bool spendText(std::size_t bytes) {
        if (bytes > budget_.maxStringBytes - textBytes_) {
            error_ = kTooMuchTextReason;
            return false;
        }
        textBytes_ += bytes;
        return withinMemory();
    }

    bool withinMemory() {
        if (valueTreeBytes(nodes_, textBytes_) > budget_.maxBytes) {
            error_ = kTooMuchMemoryReason;
            return false;
        }
        return true;
    }

    bool open(Value container) {
        if (stack_.size() >= budget_.maxDepth) {
            error_ = "the text is nested too deeply";
            return false;
        }
        if (!spendNode()) {
            return false;
        }
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        if (elements_ && nextContainer_ < elements_->size()) {
            const std::uint32_t n = (*elements_)[nextContainer_++];
            if (auto a = stack_.back().asArray()) {
                a->reserve(n);
            } else if (auto o = stack_.back().asObject()) {
                o->reserve(n / 2);
            }
        }
        return true;
    }

    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return place(std::move(done));
    }

    bool add(Value v) { return spendNode() && place(std::move(v)); }

    // Room for one more element and as many more as the budget still allows, up to twice the
    // present size: a container never holds more room than the budget can fill.
    std::size_t grownCapacity(std::size_t size, std::uint64_t nodesPerElement) const {
        const std::uint64_t left = (budget_.maxNodes - nodes_) / nodesPerElement;
        const std::size_t step = std::max<std::size_t>(size, 8);
        return size + 1 + static_cast<std::size_t>(std::min<std::uint64_t>(step, left));
    }

    bool place(Value v) {
        if (stack_.empty()) {
            result_ = std::move(v);
            hasResult_ = true;
            return true;
        }
        Value& top = stack_.back();
        if (auto a = top.asArray()) {
            if (a->size() == a->capacity()) {
                a->reserve(grownCapacity(a->size(), 1));
            }
            a->push_back(std::move(v));
        } else if (auto o = top.asObject()) {
            if (o->size() == o->members().capacity()) {
                // Each further member costs two nodes, its key and its value.
                o->reserve(grownCapacity(o->size(), 2));
            }
            o->set(std::move(keys_.back()), std::move(v));
            keys_.back().clear();
        }
        return true;
    }

    const DocumentBudget& budget_;
    const std::vector<std::uint32_t>* elements_;
    std::size_t nextContainer_ = 0;
    std::uint64_t nodes_ = 0;
    std::uint64_t textBytes_ = 0;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    Value result_;
    bool hasResult_ = false;
    std::string error_;
};

}  // namespace

Result<Value> parseJson(std::string_view text, const DocumentBudget& budget,
                        const OutlineCheck& check) {
    // A text cannot hold more values, text or depth than it has bytes: under a budget that
    // large there is nothing to measure, unless the caller is to see the outline.
    const bool measured = text.size() >= kMeasureTextsFrom &&
                          (check || text.size() > budget.maxNodes ||
                           text.size() > budget.maxStringBytes || text.size() > budget.maxDepth ||
                           valueTreeBytes(text.size(), text.size()) > budget.maxBytes);
    TextMeasure measure;
    try {
        if (measured) {
            measure = measureText(text, budget);
            if (measure.refusal) {
                return CodingError{"", std::string(*measure.refusal)};
            }
            if (const auto outline = check ? outlineOf(text, measure) : std::nullopt) {
                if (auto refusal = check(*outline)) {
                    return std::move(*refusal);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return CodingError{"", "the text is too large to read"};
    }
    ValueBuilder builder(budget, measured ? &measure.elements : nullptr);
    try {
        const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                        Json::input_format_t::json, /*strict=*/true);
        if (!ok || !builder.hasResult()) {
            return CodingError{
                "", builder.error().empty() ? "the text is not valid JSON" : builder.error()};
        }
    } catch (const std::bad_alloc&) {
        return CodingError{"", "the text is too large to read"};
    } catch (const std::exception& e) {
        return CodingError{"", std::string("the text is not valid JSON: ") + e.what()};
    }
    return builder.takeResult();
}

}  // namespace tolvane::base::coding
