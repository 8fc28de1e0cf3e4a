// Type, Image, Video, Effects and Material: what a layer holds and what is laid over it.

#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_section.h"
#include "panels/inspector/keyed_row.h"
#include "panels/inspector/menu_button.h"
#include "panels/inspector/section_parts.h"
#include "render/material_processor.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/plain_text_paste.h"
#include "widgets/swatch.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/menu_text.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"

#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <tuple>

namespace quorl {

using parts::field;
using parts::hstack;

namespace {

// Looks the layer up afresh by id on every call. The result is none once the document has no such
// layer, so callers keep the id, test the result each time and never hold a Layer from one refresh
// to the next.
std::optional<Layer> liveLayer(const EditorModel &model, const QUuid &id) { return model.document().layer(id); }

// The remove button of an effect and of the material: a light cross in the caption colour on
// no ground, whether the pointer is over it or not.
IconButton *removeButton(const QString &help, QWidget *parent = nullptr)
{
    // The parent may be left out: the material section does so and hands the button to
    // setTrailing(), while an effect block passes itself.
    auto *remove = new IconButton(QStringLiteral("xmark"), help, 8, parent);
    remove->setFixedSize(16, 16);
    remove->setPlain(Swiss::sub);
    return remove;
}

// ---- Type -----------------------------------------------------------------------------------

// The text of a layer: grows from one to five lines, then scrolls.
class TextBox : public PlainTextPaste<QPlainTextEdit> {
public:
    // Font and document margin are set before the first fitHeight(), because the height is worked
    // out from both. Tab moves the focus on, so a tab character cannot be typed here.
    explicit TextBox(QWidget *parent) : PlainTextPaste(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setFont(Swiss::font(12));
        setPlaceholderText(QStringLiteral("Text"));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        document()->setDocumentMargin(0);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Swiss::ink);
        setPalette(pal);
        // Every change of the contents refits the box, whether it was typed, pasted or put in by
        // the section's refresh.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
        fitHeight();
    }
    void fitHeight()
    {
        // The document of a plain text edit gives its height in lines, not pixels, so it is
        // multiplied by the line spacing. An empty text counts as one line; three lines give 3 ×
        // spacing + 3 px, and nine are held at 5 × spacing + 3 px. With both scroll bars off,
        // further lines are reached by moving the cursor.
        const int lines = std::clamp(int(document()->size().height()), 1, 5);
        setFixedHeight(QFontMetrics(font()).lineSpacing() * lines + 3);
    }
    // Typing ends as the box lets go of the keys.
    std::function<void()> onFocusOut;

protected:
    // A window switch skips the callback, so the section's typing flag stays set and keys typed
    // after the return extend the same gesture. With no callback set, only the base class acts.
    void focusOutEvent(QFocusEvent *e) override
    {
        PlainTextPaste::focusOutEvent(e);
        // Another window taking the keys (a new window, a dialog) is no commit: the typing waits
        // here, as the person left it, for their return.
        if (onFocusOut && e->reason() != Qt::ActiveWindowFocusReason)
            onFocusOut();
    }
};

// The text layer's rows. Family and Face are two menus over one stored value, the font name:
// choosing in either writes that name, and updateRows() splits it again into family, faces and the
// current face. The text box has its own path, with one gesture from the first changed character
// to the loss of focus.
class Typography : public InspectorSection {
public:
    Typography(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Type"), parent), id_(id)
    {
        EditorModel *m = &model;
        // A null pointer tells the binding that the layer holds no text. The generic parameter
        // lets the same path serve const and mutable data, giving a pointer to const for the
        // former.
        const auto textPath = [](auto &d) { return d.text ? &d.text->string : nullptr; };
        text_ = new TextBox(this);
        const auto stringBinding = model.plainBinding(id, textPath, QStringLiteral("string"));
        // The text typed from the first key to the loss of focus is one gesture on the string.
        auto typing = std::make_shared<bool>(false);
        // Each keystroke is written to the layer at once; the gesture only groups the writes. The
        // flag sits behind a shared pointer because this handler and the focus handler each hold
        // copies of their captures and must see the same value.
        connect(text_, &QPlainTextEdit::textChanged, this, [this, stringBinding, typing] {
            // Text put in by the refresh is not typing. Without this test a refill would open a
            // gesture in a box that has no focus, and no loss of focus would follow to close it.
            // Text equal to the stored string has nothing to write.
            if (filling_ || stringBinding.get() == text_->toPlainText())
                return;
            // The gesture opens at the first real change, not when the box gains focus, so
            // clicking in and out leaves no trace. It must open before set() below, or the first
            // character would fall outside it.
            if (!*typing) {
                *typing = true;
                TypedEntry::begin(text_);
                stringBinding.beginTyping();
            }
            stringBinding.set(text_->toPlainText());
        });
        // Closes what the first keystroke opened, and does nothing if no key changed the text. The
        // flag drops first, so a second loss of focus arriving during these calls finds nothing to
        // end.
        text_->onFocusOut = [this, stringBinding, typing] {
            if (*typing) {
                *typing = false;
                stringBinding.endGesture();
                TypedEntry::end(text_);
            }
        };
        onRefresh([this, stringBinding] {
            const QString s = stringBinding.get();
            // While the box has the focus, the typed text wins over the stored one. The comparison
            // also spares an unchanged box, since setPlainText() would reset its cursor and its
            // undo history.
            if (text_->toPlainText() != s && !text_->hasFocus()) {
                // setPlainText() emits textChanged before it returns, so the flag has to be up
                // around the call for the handler above to ignore it.
                filling_ = true;
                text_->setPlainText(s);
                filling_ = false;
            }
        });
        auto *textColumn = new QWidget(this);
        auto *tc = new QVBoxLayout(textColumn);
        tc->setContentsMargins(0, 0, 0, 0);
        tc->setSpacing(0);
        tc->addWidget(text_);
        tc->addWidget(new Hairline(false, Swiss::rule, textColumn));
        addWidget(textColumn);

        // Read once, when the section is built. updateRows() gives the menu this same list, so an
        // index chosen in the menu is an index into families_.
        families_ = FontCatalogue::families();
        family_ = new SwissMenu(this);
        // Changing the family tries to keep the style: the style of the present font is looked for
        // among the faces of the new family. If that yields no face, the layer keeps its font.
        connect(family_, &SwissMenu::chosen, this, [this, m](int index) {
            if (index < 0 || index >= families_.size())
                return;
            const auto l = liveLayer(*m, id_.id());
            if (!l)
                return;
            const inspector::FontChoice now = inspector::fontChoice(l->textContent().fontName);
            const std::optional<QString> name = inspector::faceForFamily(FontCatalogue::faces(families_[index]), now.style);
            if (!name)
                return;
            // The edit refers to the local `name`, so it is good only while this handler runs. The
            // text is tested again because the layer being edited need not hold one.
            m->updateLayer(id_.id(), std::nullopt, true, [&](Layer &edited) {
                if (edited->text)
                    edited->text->fontName = *name;
            });
        });
        addWidget(family_);
        face_ = new SwissMenu(this);
        const auto fontBinding = model.plainBinding(id, [](auto &d) { return d.text ? &d.text->fontName : nullptr; }, QStringLiteral("font"));
        // The menu shows style names, but the layer stores PostScript names; faceNames_ has one
        // for each menu item at the same index. An index outside the list is ignored.
        connect(face_, &SwissMenu::chosen, this, [this, fontBinding](int index) {
            if (index >= 0 && index < faceNames_.size())
                fontBinding.set(faceNames_[index]);
        });
        addWidget(face_);

        auto *size = keep(field(QStringLiteral("Size"), model.binding(id, [](auto &d) { return d.text ? &d.text->fontSize : nullptr; }, QStringLiteral("fontSize")),
                                QStringLiteral("pt"), 0.5, ValueRange{1, 5000}, 1, 28));
        auto *lead = keep(field(QStringLiteral("Lead"), model.plainBinding(id, [](auto &d) { return d.text ? &d.text->lineHeight : nullptr; }, QStringLiteral("lead")),
                                QStringLiteral("\u00d7"), 0.01, ValueRange{0.5, 4}, 2, 28));
        // Only the size is handed to the keyed row. Lead shares the line but goes through a plain
        // binding, as do the other fields in these sections that have no keyed row of their own.
        addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->text ? &l->text->fontSize : nullptr; }, hstack(16, {size, lead}, nullptr, false)));

        auto *track = keep(field(QStringLiteral("Track"), model.binding(id, [](auto &d) { return d.text ? &d.text->tracking : nullptr; }, QStringLiteral("track")),
                                 QString(), 0.25, std::nullopt, 1, 28));
        auto *aligns = new QWidget(this);
        auto *ab = new QHBoxLayout(aligns);
        ab->setContentsMargins(0, 0, 0, 0);
        ab->setSpacing(0);
        for (TextAlign a : enumCases<TextAlign>()) {
            // The icon's name ends in the raw value of the alignment, so a new alignment also
            // needs an icon named to match.
            auto *b = new IconButton(QStringLiteral("text.align") + QString::fromLatin1(rawValue(a).toLatin1()), QString(), 11, aligns);
            connect(b, &QAbstractButton::clicked, this, [m, id, a] {
                m->updateLayer(id.id(), std::nullopt, true, [a](Layer &l) {
                    if (l->text)
                        l->text->alignment = a;
                });
            });
            // Buttons are appended in the order of enumCases(), and updateRows() turns the index
            // back into a TextAlign. The enum must therefore count up from 0 in that same order.
            alignButtons_.append(b);
            ab->addWidget(b);
        }
        addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->text ? &l->text->tracking : nullptr; }, hstack(16, {track, aligns}, nullptr, false)));

        auto *color = keepSwatch(new Swatch(model.binding(id, [](auto &d) { return d.text ? &d.text->color : nullptr; }, QStringLiteral("textColor")).optional(),
                                            18, false));
        addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->text ? &l->text->color : nullptr; }, Swiss::row(QStringLiteral("Color"), color)));
    }

    SwissMenu *familyMenu() const { return family_; }

protected:
    // Reads the layer again and rebuilds both font menus and the alignment buttons from it. A
    // layer that is gone is shown as a default TextContent, so nothing below has to test for it.
    void updateRows() override
    {
        const auto l = liveLayer(model_, id_.id());
        const TextContent t = l ? l->textContent() : TextContent();
        const inspector::FontChoice c = inspector::fontChoice(t.fontName);
        // A family missing from the list gives the index -1, which marks no item; its name is
        // passed as well, so it is not lost.
        family_->setItems(families_, int(families_.indexOf(c.family)), c.family);
        faceNames_.clear();
        QStringList titles;
        int current = -1;
        // Names and titles grow together, so one index serves both. The size is taken before the
        // append: if the third face is the layer's font, two names are already in the list and
        // `current` becomes 2. It stays -1 when no face matches.
        for (const FontFace &f : c.faces) {
            if (f.postScriptName == t.fontName)
                current = int(faceNames_.size());
            faceNames_.append(f.postScriptName);
            titles.append(f.style);
        }
        face_->setItems(titles, current, c.faceTitle);
        // A font for which no faces are found leaves nothing to choose, so the menu is hidden.
        face_->setVisible(!c.faces.isEmpty());
        for (qsizetype i = 0; i < alignButtons_.size(); ++i)
            alignButtons_[i]->setActive(TextAlign(i) == t.alignment);
    }

private:
    LayerRef id_;
    TextBox *text_;
    // True only while the refresh is putting the stored string into the box.
    bool filling_ = false;
    QStringList families_;
    // PostScript names of the faces in the Face menu, in menu order; rebuilt by each updateRows().
    QStringList faceNames_;
    SwissMenu *family_;
    SwissMenu *face_;
    QList<IconButton *> alignButtons_;
};

// ---- Image ----------------------------------------------------------------------------------

class ImageSection : public InspectorSection {
public:
    ImageSection(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Image"), parent), id_(id)
    {
        EditorModel *m = &model;
        size_ = new Caption(QString(), Swiss::font(11), Swiss::sub, this);
        addWidget(size_);
        auto *flipH = new TextButton(QStringLiteral("Flip \u2194"), Swiss::ink);
        auto *flipV = new TextButton(QStringLiteral("Flip \u2195"), Swiss::ink);
        auto *clear = new TextButton(QStringLiteral("Clear"), Swiss::ink);
        // The flips, Clear and the baking below pass no layer id: the model decides what they act
        // on, whereas the caption and the visibility of rows follow id_.
        connect(flipH, &QAbstractButton::clicked, this, [m] { m->flipRaster(true); });
        connect(flipV, &QAbstractButton::clicked, this, [m] { m->flipRaster(false); });
        connect(clear, &QAbstractButton::clicked, this, [m] { m->clearRaster(); });
        addWidget(hstack(14, {flipH, flipV, clear}));
        bake_ = new TextButton(QStringLiteral("Apply effects to pixels"), Swiss::ink);
        connect(bake_, &QAbstractButton::clicked, this, [m] { m->bakeEffects(); });
        // The button gets a stack to itself because updateRows() hides the whole stack. Another
        // button put in here would vanish with it.
        addWidget(hstack(0, {bake_}));
    }

protected:
    void updateRows() override
    {
        const auto l = liveLayer(model_, id_.id());
        const bool raster = l && (*l)->raster;
        size_->setVisible(raster);
        // The size is read only when there is a raster; otherwise the caption is hidden and keeps
        // its old text.
        if (raster)
            size_->setText(QStringLiteral("%1 \u00d7 %2 px").arg((*l)->raster->image.width()).arg((*l)->raster->image.height()));
        // Hides the stack around the button, not just the button, so that no empty row is left
        // when the layer has no effects.
        bake_->parentWidget()->setVisible(l && !(*l)->effects.isEmpty());
    }

private:
    LayerRef id_;
    Caption *size_;
    TextButton *bake_;
};

// ---- Video ----------------------------------------------------------------------------------

class VideoSection : public InspectorSection {
public:
    VideoSection(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Video"), parent), id_(id)
    {
        EditorModel *m = &model;
        file_ = new Caption(QString(), Swiss::font(12), Swiss::ink, this);
        info_ = new Caption(QString(), Swiss::font(11), Swiss::sub, this);
        addWidget(file_);
        addWidget(info_);
        auto *speed = keep(field(QStringLiteral("Speed"), model.plainBinding(id, [](auto &d) { return d.video ? &d.video->speed : nullptr; }, QStringLiteral("speed")),
                                 QStringLiteral("\u00d7"), 0.01, ValueRange{0.05, 8}, 2, 34));
        // The range 0 to 0 only holds the place: the length of the source is not read here, and
        // updateRows() sets the real upper end.
        offset_ = keep(field(QStringLiteral("Offset"), model.plainBinding(id, [](auto &d) { return d.video ? &d.video->sourceStart : nullptr; }, QStringLiteral("srcStart")),
                             QStringLiteral("s"), 0.02, ValueRange{0, 0}, 2, 34));
        addWidget(hstack(16, {speed, offset_}, nullptr, false));
        auto *fit = new TextButton(QStringLiteral("Fit length to clip"), Swiss::ink);
        auto *freeze = new TextButton(QStringLiteral("Freeze frame"), Swiss::ink);
        connect(fit, &QAbstractButton::clicked, this, [m, id] {
            m->updateLayer(id.id(), std::nullopt, true, [](Layer &l) {
                // The new end is worked out from the layer's start and its clip. A result that is
                // infinite or not a number is dropped, and the layer keeps its length.
                const double out = inspector::fittedOutTime(l->inTime, l.videoContent());
                if (std::isfinite(out))
                    l->outTime = out;
            });
        });
        // The frame needs FFmpeg, which may fail to load.
        connect(freeze, &QAbstractButton::clicked, this, [m] { runShowingFailure(*m, [m] { m->rasterizeSelection(); }); });
        addWidget(hstack(14, {fit, freeze}));
    }

protected:
    void updateRows() override
    {
        const auto l = liveLayer(model_, id_.id());
        const VideoContent v = l ? l->videoContent() : VideoContent();
        file_->setText(QFileInfo(v.path).fileName());
        info_->setText(inspector::videoInfoText(v));
        // The offset may reach the end of the source: a clip of 12.5 s allows 0 to 12.5. A
        // negative duration is taken as 0, so the upper end never falls below the lower.
        offset_->setRange(ValueRange{0, std::max(v.sourceDuration, 0.0)});
    }

private:
    LayerRef id_;
    Caption *file_;
    Caption *info_;
    SwissField *offset_;
};

// ---- Effects --------------------------------------------------------------------------------

// One effect's block, bound to the effect by its id, so other effects coming and going leave
// it alone.
class EffectBlock : public QWidget {
public:
    EffectBlock(EditorModel &model, const LayerRef &layerId, const Effect &effect, QWidget *parent)
        : QWidget(parent), effectId(effect.id)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        // The handlers and bindings below outlive this constructor, so they hold a copy of the id
        // and never the `effect` reference.
        const QUuid eid = effect.id;
        toggle = new SwissToggle(effectDisplayName(effect.kind),
                                 model.plainBinding(layerId, [eid](auto &d) {
                                     // The effect is searched for at each access, since its place
                                     // in the list shifts as others come and go. The declared type
                                     // follows the constness of `d`, and null is returned once the
                                     // effect is gone.
                                     decltype(&d.effects.first().enabled) found = nullptr;
                                     for (auto &e : d.effects)
                                         if (e.id == eid) {
                                             found = &e.enabled;
                                             break;
                                         }
                                     return found;
                                 }, QStringLiteral("fxOn")), this);
        auto *remove = removeButton(QString(), this);
        EditorModel *m = &model;
        QObject::connect(remove, &QAbstractButton::clicked, this, [m, layerId, eid] {
            m->updateLayer(layerId.id(), std::nullopt, true, [eid](Layer &l) {
                l->effects.removeIf([eid](const Effect &e) { return e.id == eid; });
            });
        });
        auto *top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        top->addWidget(toggle);
        top->addStretch(1);
        top->addWidget(remove);
        column->addLayout(top);
        // Label and range come from the effect's kind once, when the block is built; refresh()
        // does not set them again.
        const AmountRange r = effectRange(effect.kind);
        amount = new SliderRow(QStringLiteral("Amount"),
                               model.binding(layerId, [eid](auto &d) {
                                   decltype(&d.effects.first().amount) found = nullptr;
                                   for (auto &e : d.effects)
                                       if (e.id == eid) {
                                           found = &e.amount;
                                           break;
                                       }
                                   return found;
                               }, QStringLiteral("fx")),
                               ValueRange{r.lower, r.upper}, [](double v) { return inspector::effectAmountText(v); });
        keyedAmount = new KeyedRow(model, layerId, [eid](Layer &l) -> TrackRef::Pointer {
            for (Effect &e : l->effects)
                if (e.id == eid)
                    return &e.amount;
            // The null needs a type here, as the result is built from a typed pointer. In the
            // other keyed rows the conditional expression gives null the type of the field.
            return static_cast<AnimatableDouble *>(nullptr);
        }, amount, this);
        column->addWidget(keyedAmount);
    }
    // These three are not registered with the section through keep(), so the section has to pass
    // each refresh on to its blocks.
    void refresh()
    {
        toggle->refresh();
        amount->refresh();
        keyedAmount->refresh();
    }

    QUuid effectId;
    SwissToggle *toggle;
    SliderRow *amount;
    KeyedRow *keyedAmount;
};

// Buttons here change only the model. The blocks are made, dropped and put in order in
// updateRows() alone, by comparing blocks_ with the stored effects.
class EffectsSection : public InspectorSection {
public:
    EffectsSection(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Effects"), parent), id_(id)
    {
        auto *add = new IconButton(QStringLiteral("plus"), QStringLiteral("Add effect"), 11);
        add->setFixedSize(18, 18);
        connect(add, &QAbstractButton::clicked, this, [this, add] {
            // The menu is built anew for each click and deletes itself on closing. popup() returns
            // at once, so a menu on the stack would be gone before it could be used.
            QMenu *menu = buildAddMenu(add);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(add->mapToGlobal(QPoint(0, add->height())));
        });
        setTrailing(add);
        none_ = new Caption(QStringLiteral("None"), Swiss::font(11), Swiss::quiet, this);
        addWidget(none_);
        // The list is read at each refresh, so blocks added after construction are covered too.
        onRefresh([this] {
            for (EffectBlock *b : blocks_)
                b->refresh();
        });
    }

protected:
    void updateRows() override
    {
        const auto l = liveLayer(model_, id_.id());
        const QList<Effect> effects = l ? (*l)->effects.list() : QList<Effect>();
        none_->setVisible(effects.isEmpty());
        // Blocks are kept by effect id: a block whose effect is gone goes, a new effect gets a
        // new block, and the blocks follow the stored order.
        QList<EffectBlock *> next;
        // With blocks A, B, C and stored effects C, A, D, this gives the kept C, the kept A and a
        // new D, and B is deleted below. Keeping a block keeps its widgets, so a slider is not
        // replaced under the pointer when another effect changes.
        for (const Effect &e : effects) {
            EffectBlock *found = nullptr;
            // A block already taken is passed over, so two effects with the same id would still
            // get a block each.
            for (EffectBlock *b : blocks_)
                if (b->effectId == e.id && !next.contains(b)) {
                    found = b;
                    break;
                }
            if (!found)
                found = new EffectBlock(model_, id_, e, this);
            next.append(found);
        }
        // Runs while blocks_ still holds the old list; once that is replaced below, the dropped
        // blocks could no longer be found. Deleting a widget also takes it out of its layout.
        for (EffectBlock *b : blocks_)
            if (!next.contains(b))
                delete b;
        for (qsizetype i = 0; i < next.size(); ++i) {
            contentLayout()->removeWidget(next[i]);
            // Place 0 belongs to the "None" caption, which keeps its place even when hidden, so
            // block i goes to i + 1. Each block is taken out first and put back, which brings the
            // layout into the stored order.
            contentLayout()->insertWidget(int(i) + 1, next[i]);
            // Qt does not show a child that is added to a parent already on screen, so a new block
            // needs this call.
            next[i]->show();
        }
        blocks_ = next;
    }

public:
    // Only builds the menu; showing and deleting it are left to the caller. The names lose their
    // mnemonics because Qt reads an ampersand in an action's text as a shortcut mark.
    QMenu *buildAddMenu(QWidget *parent)
    {
        auto *menu = new QMenu(parent);
        EditorModel *m = &model_;
        for (EffectKind k : enumCases<EffectKind>())
            menu->addAction(mnemonicFree(effectDisplayName(k)), [m, k] { m->addEffect(k); });
        return menu;
    }
    // In the stored order of the effects. The blocks are children of the section, and updateRows()
    // deletes those whose effect is gone.
    QList<EffectBlock *> blocks_;

private:
    LayerRef id_;
    Caption *none_;
};

// ---- Material -------------------------------------------------------------------------------

// The texture as the renderer makes it, 48 px square from a 96-px render.
class TexturePreview : public QWidget {
public:
    explicit TexturePreview(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }
    // Hides QWidget::show() for this class, so a call with no argument does not compile on a
    // TexturePreview. No image is kept as a null one, which is painted as a plain ground.
    void show(const std::optional<QImage> &image)
    {
        image_ = image ? *image : QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A 1 px pen is centred on its line, so the frame is set in by half a pixel: at 48 px its
        // edges lie at 0.5 and 47.5 and fill the first and last pixel exactly.
        const QRectF box(0.5, 0.5, width() - 1, height() - 1);
        if (image_.isNull())
            p.fillRect(rect(), Swiss::mist);
        else
            p.drawImage(QRectF(rect()), image_);  // no smoothing: the texture's pixels as they are
        p.setPen(QPen(Swiss::rule2, 1));
        p.drawRect(box);
    }

private:
    QImage image_;
};

// Shared by the "More" button and the texture button. A texture is named by one string, either the
// raw value of a built-in one or the id of a loaded one, and the item equal to `current` is
// marked; with none, no item is.
void fillTextureMenu(QMenu *menu, EditorModel &model, const std::optional<QString> &current)
{
    // The actions live as long as the menu, so they watch the model through a guarded pointer and
    // do nothing once it has been destroyed.
    QPointer<EditorModel> m(&model);
    const auto item = [&](const QString &title, const QString &ref) {
        QObject::connect(addChoiceItem(menu, title, current && *current == ref), &QAction::triggered, menu, [m, ref] {
            if (m)
                m->applyTexture(ref);
        });
    };
    menu->addSection(QStringLiteral("Built-in"));
    for (BuiltinTexture t : enumCases<BuiltinTexture>())
        item(builtinTextureName(t), rawValue(t));
    const QList<TextureAsset> loaded = model.document().textures();
    // Without loaded textures the heading is left out as well.
    if (!loaded.isEmpty()) {
        menu->addSection(QStringLiteral("Loaded"));
        for (const TextureAsset &a : loaded)
            item(a.name, a.id.toString(QUuid::WithoutBraces).toUpper());
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Load Texture\u2026"), [m] {
        if (m)
            m->loadTextureWithPanel();
    });
}

// Holds two layouts at once, a short row of textures for a layer without a material and the full
// settings for one with it. Both are built here, and updateRows() shows one of them.
class MaterialSection : public InspectorSection {
public:
    MaterialSection(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Material"), parent), id_(id)
    {
        EditorModel *m = &model;
        auto *remove = removeButton(QStringLiteral("Remove material"));
        connect(remove, &QAbstractButton::clicked, this, [m] { m->removeMaterial(); });
        remove_ = remove;
        setTrailing(remove);

        // Without a material: three textures a click away, and the whole menu.
        auto *quick = new QWidget(this);
        auto *qb = new QHBoxLayout(quick);
        qb->setContentsMargins(0, 0, 0, 0);
        qb->setSpacing(14);
        for (BuiltinTexture t : {BuiltinTexture::grain, BuiltinTexture::grunge, BuiltinTexture::halftone}) {
            auto *b = new TextButton(builtinTextureName(t), Swiss::ink, quick);
            const QString ref = rawValue(t);
            connect(b, &QAbstractButton::clicked, this, [m, ref] { m->applyTexture(ref); });
            qb->addWidget(b);
        }
        // This row is seen only when there is no material, so there is no current texture to mark.
        qb->addWidget(new MenuButton(QStringLiteral("More"), Swiss::font(12), Swiss::ink,
                                     [m](QMenu *menu) { fillTextureMenu(menu, *m, std::nullopt); }, quick));
        qb->addStretch(1);
        quick_ = quick;
        addWidget(quick_);

        // With one: preview, texture and mode, then the settings.
        full_ = new QWidget(this);
        auto *fc = new QVBoxLayout(full_);
        fc->setContentsMargins(0, 0, 0, 0);
        fc->setSpacing(8);
        preview_ = new TexturePreview(full_);
        // The texture is asked for when the menu is filled, not when the button is made, so the
        // mark follows later changes.
        texture_ = new MenuButton(QString(), Swiss::font(12), Swiss::ink, [this, m](QMenu *menu) {
            fillTextureMenu(menu, *m, currentTexture());
        }, full_);
        mode_ = keep(new SwissMenu(full_));
        QList<MaterialMode> modes;
        for (MaterialMode mm : enumCases<MaterialMode>())
            modes.append(mm);
        mode_->setOptions<MaterialMode>(modes, model.plainBinding(id, [](auto &d) { return d.material ? &d.material->mode : nullptr; }, QStringLiteral("matMode")),
                                        [](const MaterialMode &mm) { return inspector::capitalized(rawValue(mm)); });
        auto *menus = new QWidget(full_);
        auto *mc = new QVBoxLayout(menus);
        mc->setContentsMargins(0, 0, 0, 0);
        mc->setSpacing(8);
        mc->addWidget(texture_, 0, Qt::AlignLeft);
        mc->addWidget(mode_, 0, Qt::AlignLeft);
        mc->addStretch(1);
        auto *top = hstack(12, {preview_, menus});
        fc->addWidget(top);

        // Turns a share into whole per cent: 0.25 reads "25%". The doubled sign in the format
        // prints a single one.
        const auto percent = [](double v) { return QString::asprintf("%.0f%%", v * 100); };
        auto *amount = keep(new SliderRow(QStringLiteral("Amount"), model.binding(id, [](auto &d) { return d.material ? &d.material->amount : nullptr; }, QStringLiteral("matAmount")),
                                          ValueRange{0, 1}, percent));
        fc->addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->material ? &l->material->amount : nullptr; }, amount));
        wear_ = keep(new SliderRow(QStringLiteral("Wear"), model.plainBinding(id, [](auto &d) { return d.material ? &d.material->threshold : nullptr; }, QStringLiteral("matThreshold")),
                                   ValueRange{0, 1}, percent));
        softness_ = keep(new SliderRow(QStringLiteral("Softness"), model.plainBinding(id, [](auto &d) { return d.material ? &d.material->softness : nullptr; }, QStringLiteral("matSoft")),
                                       ValueRange{0.01, 1}, [](double v) { return QString::asprintf("%.2f", v); }));
        fc->addWidget(wear_);
        fc->addWidget(softness_);
        fc->addWidget(keep(new SliderRow(QStringLiteral("Scale"), model.plainBinding(id, [](auto &d) { return d.material ? &d.material->scale : nullptr; }, QStringLiteral("matScale")),
                                         ValueRange{0.1, 8}, [](double v) { return QString::asprintf("%.1f\u00d7", v); })));
        auto *invert = keep(new SwissToggle(QStringLiteral("Invert"), model.plainBinding(id, [](auto &d) { return d.material ? &d.material->invert : nullptr; }, QStringLiteral("matInvert"))));
        vary_ = new TextButton(QStringLiteral("Vary"), Swiss::ink);
        vary_->setToolTip(QStringLiteral("Shift the texture so this layer wears differently"));
        // The new seed is derived from the old one, so repeated clicks step on from it. The seed
        // is part of the preview's key, so the preview is rendered again.
        connect(vary_, &QAbstractButton::clicked, this, [m, id] {
            m->updateLayer(id.id(), std::nullopt, true, [](Layer &l) {
                if (l->material)
                    l->material->seed = inspector::nextSeed(l->material->seed);
            });
        });
        fc->addWidget(hstack(16, {invert, vary_}));
        addWidget(full_);
    }

    std::optional<QString> currentTexture() const
    {
        const auto l = liveLayer(model_, id_.id());
        if (l && (*l)->material)
            return (*l)->material->texture;
        return std::nullopt;
    }

protected:
    void updateRows() override
    {
        const auto l = liveLayer(model_, id_.id());
        const bool has = l && (*l)->material;
        quick_->setVisible(!has);
        full_->setVisible(has);
        remove_->setVisible(has);
        // Without a material there is nothing to read below. The preview and its key stay as they
        // are, so if the same material comes back, its picture is reused.
        if (!has)
            return;
        // Refers into the local `l`, so it must not be kept beyond this call.
        const Material &mat = *(*l)->material;
        texture_->setLabel(inspector::textureMenuLabel(model_.document(), mat.texture, std::nullopt));
        const bool distress = mat.mode == MaterialMode::distress;
        wear_->setVisible(distress);
        softness_->setVisible(distress);
        // Only a built-in texture's name reads back as a BuiltinTexture; for a loaded texture,
        // named by its id, the button is hidden.
        vary_->setVisible(enumFromRaw<BuiltinTexture>(mat.texture).has_value());
        // Rendered again only when the texture, its scale, inversion or variant changed.
        const auto key = std::make_tuple(mat.texture, mat.scale, mat.invert, mat.seed, model_.document().textures().size());
        // Mode, amount, wear and softness are not in the key, so dragging those sliders costs no
        // render. The number of loaded textures is, so loading or removing one renders again even
        // if the material is unchanged.
        if (!previewKey_ || *previewKey_ != key) {
            previewKey_ = key;
            preview_->show(MaterialProcessor::preview(mat, model_.document(), 96));
        }
    }

private:
    LayerRef id_;
    // Held as a plain widget because only its visibility is changed after construction.
    QWidget *remove_;
    QWidget *quick_;
    QWidget *full_;
    TexturePreview *preview_;
    MenuButton *texture_;
    SwissMenu *mode_;
    SliderRow *wear_;
    SliderRow *softness_;
    TextButton *vary_;
    // What the shown preview was rendered from. It is empty until the first material is seen, so
    // that one is always rendered. Its types must match the tuple built in updateRows().
    std::optional<std::tuple<QString, double, bool, qint64, qsizetype>> previewKey_;
};

}  // namespace

// The section classes are local to this file, so other code creates them through these functions
// and sees only InspectorSection. The parent is passed on to the section's constructor.
InspectorSection *makeTypography(EditorModel &model, const LayerRef &layerId, QWidget *parent) { return new Typography(model, layerId, parent); }
InspectorSection *makeImageSection(EditorModel &model, const LayerRef &layerId, QWidget *parent) { return new ImageSection(model, layerId, parent); }
InspectorSection *makeVideoSection(EditorModel &model, const LayerRef &layerId, QWidget *parent) { return new VideoSection(model, layerId, parent); }
InspectorSection *makeEffectsSection(EditorModel &model, const LayerRef &layerId, QWidget *parent) { return new EffectsSection(model, layerId, parent); }
InspectorSection *makeMaterialSection(EditorModel &model, const LayerRef &layerId, QWidget *parent) { return new MaterialSection(model, layerId, parent); }

}  // namespace quorl
