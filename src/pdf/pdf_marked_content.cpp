// Marked content: sequences that name an optional-content group become layer containers.

#include "pdf_interpreter.h"

namespace quorl {

// The properties operand lies on top of the tag, so it is popped first. Each call appends exactly
// one mark, true only when it opened a container, so that endMarked can pair every end with its
// begin and knows whether there is a layer to close.
void PDFInterpreter::beginMarked(PDFScanner &scanner, bool properties)
{
    std::optional<PDFOperand> props;
    if (properties)
        props = scanner.popObject();
    const auto tag = scanner.popName();

    std::optional<PDFDict> groupDict;
    // At maxContainers the sequence opens no layer but is still marked, with false: its content
    // goes into the container already open and its end still pairs up.
    if (tag && *tag == u"OC" && props && qsizetype(containers.size()) < maxContainers) {
        std::optional<PDFDict> dict;
        PDFObject p;
        if (props->kind == PDFOperand::Kind::dictionary) {
            p = PDFObject(scanner.dictionary(*props));
        } else if (props->kind == PDFOperand::Kind::name) {
            p.kind = PDFObject::Kind::name;
            p.name = QString::fromUtf8(props->bytes);
        }
        if (p.kind == PDFObject::Kind::dict) {
            dict = p.dict();
        } else if (p.kind == PDFObject::Kind::name) {
            if (auto found = resource("/Properties", p.name)) {
                if (found->isDictionary())
                    dict = PDFDict{*found};
                else if (found->isStream())
                    dict = PDFStream{*found}.dict();
            }
        }
        if (dict) {
            const PDFObject type(dict->object("/Type"));
            // A membership dictionary stands for one group here: the single one in /OCGs or the
            // first entry of the array. An empty array yields no group, and the sequence is then
            // only marked.
            if (type.kind == PDFObject::Kind::name && type.name == u"OCMD") {
                QPDFObjectHandle ocgs = dict->object("/OCGs");
                if (ocgs.isDictionary() || ocgs.isStream())
                    groupDict = PDFDict{ocgs.isStream() ? ocgs.getDict() : ocgs};
                else if (const auto list = dict->array("/OCGs"))
                    groupDict = list->dict(0);
            } else {
                groupDict = dict;
            }
        }
    }
    if (!groupDict) {
        marks.append(false);
        return;
    }
    // The group's identity is that of its indirect object, as the default configuration names it.
    const qint64 id = pdfIdentity(groupDict->ref);
    Container c;
    c.kind = Container::OptionalLayer{};
    c.name = groupDict->string("/Name");
    if (!c.name)
        c.name = nextName(QStringLiteral("Layer"));
    // Identity 0 means a dictionary without an object number. Several could share it, so it is
    // never looked up among the hidden or locked groups.
    c.hidden = id != 0 && layerStates.hidden.contains(id);
    c.locked = id != 0 && layerStates.locked.contains(id);
    // Pending text was shown before this sequence began, so it must become layers of the container
    // open until now; flushed after the push, it would land in the new one.
    flushText();
    containers.push_back(std::move(c));
    marks.append(true);
}

void PDFInterpreter::endMarked()
{
    if (marks.size() <= marksFloor_)
        return;
    if (!marks.takeLast())
        return;
    auto it = std::find_if(containers.rbegin(), containers.rend(), [](const Container &c) {
        return std::holds_alternative<Container::OptionalLayer>(c.kind);
    });
    if (it == containers.rend())
        return;
    // With a root, an optional layer and a clip open, the search from the back stops at the layer,
    // whose distance to rend is 2, so index is 1. The loop then ends the clip and the layer,
    // innermost first, and its second condition keeps the outermost container in place.
    const size_t index = size_t(std::distance(it, containers.rend())) - 1;
    while (containers.size() > index && containers.size() >= 2)
        endGroup();
}

}  // namespace quorl
