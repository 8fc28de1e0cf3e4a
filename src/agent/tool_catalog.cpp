// The tool catalog: every tool an agent may call, with its description and input schema, in
// the order `tools/list` shows them and the script global defines them.

#include "agent/agent_tools.h"

#include "model/audio_op_kind.h"
#include "model/effect.h"
#include "model/layer.h"
#include "model/material.h"

namespace quorl::AgentTools {

namespace {

// Texts are written as UTF-8 literals (ellipses, dashes and minus signs included).
QString u8(const char *text) { return QString::fromUtf8(text); }

// Base for the plain-typed properties below. The type keyword is ASCII, so Latin-1 is enough for
// it, while the description goes through u8() because texts here contain characters such as … and
// −. Read as Latin-1, the three UTF-8 bytes of − would turn into three separate wrong characters.
QJsonObject typed(const char *type, const char *description)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                       {QStringLiteral("description"), u8(description)}};
}
// The schema carries no minimum or maximum; ranges and units are told to the agent in the
// description alone. A value of 5 for a property described as 0…1 therefore still matches the
// schema. Whole-number inputs such as page or index use this type too, so 1.5 matches there as
// well.
QJsonObject number(const char *description) { return typed("number", description); }
QJsonObject boolean(const char *description) { return typed("boolean", description); }
// Goes through s() with no value list, so the result has no enum and admits free text. It takes a
// UTF-8 literal; a description put together at run time has to call s() or stringOrNull()
// directly.
QJsonObject text(const char *description) { return s(u8(description)); }

// JSON Schema lets type be an array of alternatives, so a property built on this takes a string or
// an explicit null. Leaving the property out is a third case, which the schema allows unless the
// tool lists it as required.
QJsonArray stringOrNullType()
{
    return QJsonArray{QStringLiteral("string"), QStringLiteral("null")};
}

// The shared format hint starts with a space, so the caller's text must be a finished sentence:
// "Stroke color." becomes "Stroke color. Hex #RRGGBB or …". Use text() instead where null makes no
// sense, as the gradient stops and the brush color do.
QJsonObject color(const char *description)
{
    return QJsonObject{{QStringLiteral("type"), stringOrNullType()},
                       {QStringLiteral("description"),
                        u8(description)
                            + QStringLiteral(" Hex #RRGGBB or #RRGGBBAA, rgb(255, 0, 0) or hsb(210, 80, 90) "
                                             "with optional alpha; null for none.")}};
}

// Takes a QString, unlike its neighbours, because set_material passes a description assembled at
// run time. Callers with a literal wrap it in u8() first.
QJsonObject stringOrNull(const QString &description)
{
    return QJsonObject{{QStringLiteral("type"), stringOrNullType()}, {QStringLiteral("description"), description}};
}

// Equal minItems and maxItems fix the length at two: [10, 20] matches, [10] and [10, 20, 30]
// don't. Which number is x and which is y, or width and height, is told in the description alone.
QJsonObject pair(const char *description)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                       {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("number")}}},
                       {QStringLiteral("minItems"), 2},
                       {QStringLiteral("maxItems"), 2},
                       {QStringLiteral("description"), u8(description)}};
}

// Lists an enum's names by counting from 0 to enumCount<E>() - 1 and casting each index, so E must
// number its values from zero without gaps. The names come out in enum order. Schemas built on
// this follow the enum without an edit here, provided enumCount covers the new value.
template <class E>
QStringList rawValues()
{
    QStringList names;
    for (std::size_t i = 0; i < enumCount<E>(); ++i)
        names.append(rawValue(static_cast<E>(i)));
    return names;
}

// Turns names written in place into the list that s() wants for enum and obj() wants for required.
// The names are read as Latin-1, so keep them ASCII; they are keys and values that must match
// exactly, not display text.
QStringList list(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out.append(QString::fromLatin1(n));
    return out;
}

// The 27 style properties shared by the creation tools and update_layer; each caller gets its
// own copy to extend.
QJsonObject styleProps()
{
    // Nested schema with no required list, so a partial gradient such as {to: "#000000"} matches.
    // The inner type property holds linear or radial and is unrelated to the schema keyword type
    // beside it; the two don't clash because one sits inside properties.
    const QJsonObject gradient{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("description"),
         u8("Two-stop gradient fill: {type: linear|radial, from: color, to: color, angle: degrees}.")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("type"), s(QString(), list({"linear", "radial"}))},
                     {QStringLiteral("from"), text("Start color.")},
                     {QStringLiteral("to"), text("End color.")},
                     {QStringLiteral("angle"), number("Linear angle in degrees.")}}}};
    // Nothing is marked required here; each tool names its own mandatory keys, as add_text does
    // with text from this set. QJsonObject keeps its keys sorted, so the order of these lines is
    // for the reader and doesn't show in the output. A change to a key or description reaches
    // add_shape, add_path, add_text and update_layer at once.
    return QJsonObject{
        {QStringLiteral("name"), text("Layer name.")},
        {QStringLiteral("fill"), color("Shape fill (or text color for type layers).")},
        {QStringLiteral("gradient"), gradient},
        {QStringLiteral("stroke"), color("Stroke color.")},
        {QStringLiteral("stroke_width"), number("Stroke weight in px.")},
        {QStringLiteral("dash"), number("Dash length (0 = solid).")},
        {QStringLiteral("gap"), number("Gap between dashes.")},
        {QStringLiteral("cap"), s(u8("Line cap."), list({"butt", "round", "square"}))},
        {QStringLiteral("join"), s(u8("Line join."), list({"miter", "round", "bevel"}))},
        {QStringLiteral("corner_radius"), number("Rectangle corner radius.")},
        {QStringLiteral("points"), number("Star or polygon point count.")},
        {QStringLiteral("inner_ratio"), number("Star inner radius ratio 0…1.")},
        {QStringLiteral("opacity"), number("0…1.")},
        {QStringLiteral("blend_mode"), s(u8("Blend mode."), rawValues<BlendMode>())},
        {QStringLiteral("mask"),
         s(u8("Make the layer a mask for the layers above it in its group (up to the next mask): alpha uses "
              "its shape, luminance its brightness; none releases it."),
           list({"alpha", "luminance", "none"}))},
        {QStringLiteral("visible"), boolean("Show or hide.")},
        {QStringLiteral("locked"), boolean("Lock against canvas edits.")},
        // A backslash and the letter n: the agent writes the two-character escape.
        {QStringLiteral("text"), text("Type layer text; use \\n for new lines.")},
        {QStringLiteral("font"), text("PostScript font name (e.g. HelveticaNeue-Bold) or family name; see list_fonts.")},
        {QStringLiteral("font_size"), number("Type size in px.")},
        {QStringLiteral("line_height"), number("Line height multiple, e.g. 1.15.")},
        {QStringLiteral("tracking"), number("Letter spacing in px.")},
        {QStringLiteral("align"), s(u8("Text alignment."), list({"left", "center", "right"}))},
        {QStringLiteral("trim_start"), number("Path trim start 0…1.")},
        {QStringLiteral("trim_end"), number("Path trim end 0…1.")},
        {QStringLiteral("in"), number("Layer start time (s).")},
        {QStringLiteral("out"), number("Layer end time (s).")},
    };
}

// The base object is taken by value, so inserts touch only this copy and the caller's object stays
// as it was. insert() replaces an existing key, so an entry in more wins over a base property of
// the same name. That allows a deliberate override, but also means an accidental clash with a
// style property hides it without any error.
QJsonObject extended(QJsonObject props, std::initializer_list<std::pair<const char *, QJsonObject>> more)
{
    for (const auto &[key, schema] : more)
        props.insert(QString::fromLatin1(key), schema);
    return props;
}

// Same insertion as extended(), starting from nothing. It produces just the map of property names
// to schemas; obj() has to wrap it before it is a usable input schema. If a key is written twice,
// the later entry wins.
QJsonObject props(std::initializer_list<std::pair<const char *, QJsonObject>> entries)
{
    return extended(QJsonObject(), entries);
}

// Converts the literals and hands over to tool(). readOnly defaults to false, so a tool counts as
// changing something unless its entry ends in true. When adding a tool that merely reports, that
// last argument is easy to miss, because it sits after the closing bracket of obj().
QJsonObject def(const char *name, const char *description, const QJsonObject &schema, bool readOnly = false)
{
    return tool(QString::fromLatin1(name), u8(description), schema, readOnly);
}

// The array has no minItems, so an empty list matches the schema. select depends on that, since an
// empty list is how it deselects. Minimum counts, such as the two shapes pathfinder asks for, are
// given in the tool's text.
QJsonObject layerIds() { return ids(QStringLiteral("Layer ids.")); }
QJsonObject layerId() { return text("Layer id."); }
QJsonObject artboardRef() { return text("Artboard id or name."); }

// Shared by the in and out properties of set_transition. The type admits null because null is the
// documented way to remove a transition. Neither kind nor duration is required, so {duration: 0.3}
// matches. The allowed kinds come from transitionKinds() rather than a list kept here.
QJsonObject transitionSchema()
{
    return QJsonObject{{QStringLiteral("type"), QJsonArray{QStringLiteral("object"), QStringLiteral("null")}},
                       {QStringLiteral("properties"),
                        QJsonObject{{QStringLiteral("kind"), s(QString(), transitionKinds())},
                                    {QStringLiteral("duration"), number("Seconds (default 0.6).")}}}};
}

// Builds the largest part of the catalog. The order of the append calls is the order in which the
// tools are listed, so place a new tool next to its relatives and not simply at the end.
// definitions() runs this once and keeps the result, so nothing that changes while the program
// runs can be reflected in these texts.
QJsonArray buildDocumentDefinitions()
{
    QJsonArray d;

    // ---- document ----
    d.append(def("get_document",
                 "Document settings, playhead, selection and the full layer tree (bottom-to-top) with ids, bounds, "
                 "styles, timing and animation summary.",
                 obj(props({{"include_keyframes", boolean("Include keyframe times and values per animated property.")}})),
                 true));
    // Shows the usual shape of an entry: props() for the properties, list() for the required keys,
    // and a final true for a tool that only reads. The required names are plain strings, so
    // renaming a property means changing it in both places.
    d.append(def("get_layer", "Everything about one layer, including keyframe values and transitions.",
                 obj(props({{"id", layerId()}}), list({"id"})), true));
    // obj() is called without a required list, so an empty argument object matches and the
    // defaults named in the texts apply. Those defaults are prose, not schema default keywords; if
    // the real defaults change, these sentences have to be changed by hand.
    d.append(def("new_document", "Start a new empty document (replaces the open one; unsaved changes are discarded).",
                 obj(props({{"width", number("Artboard width px (default 1080).")},
                            {"height", number("Artboard height px (default 1350).")},
                            {"duration", number("Timeline length in seconds (default 10).")},
                            {"fps", number("Frame rate (default 30).")},
                            {"background", color("Artboard color (default white).")}}))));
    // Nearly the same properties as new_document, but the texts name no defaults, since this
    // changes an open document. grid is declared as a bare object: its field names appear in the
    // description alone, so the schema accepts any object there.
    d.append(def("update_document", "Change artboard size, background, duration or frame rate.",
                 obj(props({{"width", number("Width px.")},
                            {"height", number("Height px.")},
                            {"duration", number("Seconds.")},
                            {"fps", number("Frames per second.")},
                            {"background", color("Artboard color.")},
                            {"grid", typed("object", "Layout grid {visible, columns, gutter, margin, baseline}.")}}))));
    d.append(def("open_document",
                 "Open a .quorl file, or a PDF or Illustrator (.ai) file as a new document with one artboard per page: "
                 "paths become editable vector layers, text becomes type (outlines when the font isn't installed), "
                 "images become image layers and Illustrator layers become groups.",
                 obj(props({{"path", text("Absolute path.")}}), list({"path"}))));
    // path is optional on purpose, because without it the document goes to its current file.
    // Making it required would force the agent to repeat the path on each save.
    d.append(def("save_document", "Save the document (to `path`, or its current file).",
                 obj(props({{"path", text("Absolute path ending in .quorl.")}}))));

    // ---- creating layers ----
    const QJsonObject parentId = text("Optional group id to add into.");
    // The property called type picks the primitive. It lives inside properties, so it doesn't
    // disturb the schema's own type, which obj() sets to object. A minimal call is {type: "star",
    // x: 0, y: 0, width: 40, height: 40}; all style keys and parent_id may be left out.
    d.append(def("add_shape", "Add a rectangle, ellipse, star or polygon. Returns its id.",
                 obj(extended(styleProps(),
                              {{"type", s(u8("Primitive."), list({"rectangle", "ellipse", "star", "polygon"}))},
                               {"x", number("Left edge.")},
                               {"y", number("Top edge.")},
                               {"width", number("Width.")},
                               {"height", number("Height.")},
                               {"parent_id", parentId}}),
                     list({"type", "x", "y", "width", "height"}))));
    // Only d is required, as position and size follow from the path data, which is in artboard
    // coordinates. That is why there is no x, y, width or height here, unlike add_shape.
    d.append(def("add_path",
                 "Add a vector path from SVG path data. Open paths are stroked, closed paths filled, unless fill/stroke "
                 "are given. Returns its id.",
                 obj(extended(styleProps(),
                              {{"d", text("SVG path data in artboard coordinates (M, L, H, V, C, S, Q, T, A, Z; absolute "
                                         "or relative).")},
                               {"even_odd", boolean("Use the even-odd fill rule (for holes).")},
                               {"parent_id", parentId}}),
                     list({"d"}))));
    // The required key text isn't declared in this entry; it comes from styleProps(). Renaming it
    // there without changing the list here would leave the tool requiring a property it no longer
    // describes. There is no width or height, and the resulting bounds are returned instead.
    d.append(def("add_text", "Add a type layer. Returns its id and bounds.",
                 obj(extended(styleProps(), {{"x", number("Left edge of the text box.")},
                                             {"y", number("Top edge of the text box.")},
                                             {"parent_id", parentId}}),
                     list({"text", "x", "y"}))));
    // Offers width but no height, because the aspect ratio is kept and one side settles the other:
    // a 1600 by 900 image placed at width 800 is 450 high. page counts from 1, while stack and
    // list positions in other tools count from 0.
    d.append(def("place_media",
                 "Place an image, video, PDF or Illustrator file. By default it is centered and fitted inside the "
                 "artboard; videos start at the playhead. A PDF or .ai page arrives as a group of editable layers. "
                 "Audio-only files become the soundtrack (see set_soundtrack).",
                 obj(props({{"path", text("Absolute file path.")},
                            {"page", number("PDF/.ai page to place (1-based, default 1).")},
                            {"x", number("Left edge.")},
                            {"y", number("Top edge.")},
                            {"width", number("Display width (keeps aspect).")},
                            {"start", number("Video start time on the timeline (s).")},
                            {"fit_document", boolean("Resize the artboard (and timeline, for video) to the media.")}}),
                     list({"path"}))));

    // ---- editing and animating ----
    const QJsonObject scale{{QStringLiteral("type"), QJsonArray{QStringLiteral("number"), QStringLiteral("array")}},
                            {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("number")}}},
                            {QStringLiteral("description"), u8("Uniform factor or [sx, sy].")}};
    // The scale schema above admits two forms, a number such as 1.5 or an array such as [1.5, 2];
    // its items rule applies only when the value is an array. The in and out keys inherited from
    // styleProps() are times in seconds here. id is the only required key, so the rest of the call
    // states just what should change.
    d.append(def("update_layer",
                 "Change any layer property: geometry, style, type, timing. Use at_time to keyframe instead of changing "
                 "the whole clip.",
                 obj(extended(styleProps(),
                              {{"id", layerId()},
                               {"position", pair("Anchor position [x, y].")},
                               {"move_by", pair("Offset the layer by [dx, dy].")},
                               {"rotation", number("Degrees, clockwise.")},
                               {"scale", scale},
                               {"size", pair("Shape primitive size [width, height] (not for paths; use scale).")},
                               {"at_time", number("If set, animatable values are keyframed at this time instead of "
                                               "changed for the whole clip.")},
                               {"d", text("Paths: replace the geometry with SVG path data in artboard coordinates.")},
                               {"even_odd", boolean("Paths: use the even-odd fill rule.")},
                               {"container", boolean("Groups: true makes it a container layer (clicks pick what's "
                                                     "inside; new objects go into it while active).")}}),
                     list({"id"}))));
    // One item schema serves all properties, so value carries no type: it may be a number for
    // opacity, [100, 200] for position or a hex string for a color. Giving it a type would shut
    // out the other forms. easing is optional, and {time: 0.5, value: 1} is a complete keyframe.
    const QJsonObject keyframe =
        obj(props({{"time", number("Seconds.")},
                   {"value", QJsonObject{{QStringLiteral("description"), u8("Value at that time.")}}},
                   {"easing", s(u8("Easing out of this keyframe."), easings())}}),
            list({"time", "value"}));
    // property takes its allowed names from keyframeProperties(), the same source clear_animation
    // uses, so what can be animated and what can be cleared stay in step. The forms of value per
    // property are spelled out in the description, because the item schema can't tie value to the
    // chosen property.
    d.append(def("set_keyframes",
                 "Animate a property. Each keyframe: {time, value, easing}. Values: position [x,y]; scale [sx,sy] or "
                 "number; size [w,h]; colors hex; others numbers. Easing applies to the segment leaving that keyframe.",
                 obj(props({{"id", layerId()},
                            {"property", s(u8("Property."), keyframeProperties())},
                            {"keyframes", QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                      {QStringLiteral("items"), keyframe}}},
                            {"replace", boolean("Replace existing keyframes on this property (default true). False "
                                                "merges.")}}),
                     list({"id", "property", "keyframes"}))));
    // Leaving property out is what selects all keyframes, so it must stay out of the required
    // list. This works on a list of ids, whereas set_keyframes takes a single id.
    d.append(def("clear_animation",
                 "Remove keyframes (all, or one property) and transitions, freezing values at the playhead.",
                 obj(props({{"ids", layerIds()}, {"property", s(u8("Only this property."), keyframeProperties())}}),
                     list({"ids"}))));
    // Here in and out hold transition objects or null, while the same keys in styleProps() are
    // numbers giving the layer's start and end times. Keep the two apart when moving properties
    // between tools; styleProps() can't be used as the base of this one.
    d.append(def("set_transition",
                 "Set live entrance (`in`) and/or exit (`out`) transitions; they follow the layer's in/out times. "
                 "Pass null to remove.",
                 obj(props({{"ids", layerIds()},
                            {"in", transitionSchema()},
                            {"out", transitionSchema()},
                            {"stagger", number("Offset each layer's in time by this many seconds, reading top-left to "
                                            "bottom-right.")}}),
                     list({"ids"}))));

    // ---- arranging and effects ----
    d.append(def("delete_layers", "Delete layers.", obj(props({{"ids", layerIds()}}), list({"ids"}))));
    d.append(def("duplicate_layers", "Duplicate layers in place. Returns the new ids.",
                 obj(props({{"ids", layerIds()}, {"offset", pair("Move copies by [dx, dy].")}}), list({"ids"}))));
    d.append(def("group_layers", "Group layers. Returns the group id.",
                 obj(props({{"ids", layerIds()}, {"name", text("Group name.")}}), list({"ids"}))));
    // Calls ids() directly instead of layerIds() so the description asks for group ids. The schema
    // is otherwise the same: an array of strings.
    d.append(def("ungroup", "Dissolve groups, keeping children in place.",
                 obj(props({{"ids", ids(QStringLiteral("Group ids."))}}), list({"ids"}))));
    d.append(def("arrange", "Change stacking order.",
                 obj(props({{"ids", layerIds()}, {"to", s(QString(), list({"front", "back", "forward", "backward"}))}}),
                     list({"ids", "to"}))));
    // The edge list mixes six alignments with two distributions, so a single key selects either
    // operation. to_artboard stays optional because a lone layer has nothing else to align to and
    // uses the artboard anyway.
    d.append(def("align",
                 "Align or distribute layers (to each other, or to the artboard for a single layer or when to_artboard "
                 "is true).",
                 obj(props({{"ids", layerIds()},
                            {"edge", s(QString(), list({"left", "center", "right", "top", "middle", "bottom",
                                                        "distribute_horizontal", "distribute_vertical"}))},
                            {"to_artboard", boolean("Align to the artboard.")}}),
                     list({"ids", "edge"}))));
    d.append(def("pathfinder", "Combine 2+ shapes into one path.",
                 obj(props({{"ids", layerIds()},
                            {"op", s(QString(), list({"unite", "minus_front", "intersect", "exclude"}))}}),
                     list({"ids", "op"}))));
    d.append(def("create_outlines", "Convert type or primitives into editable paths.",
                 obj(props({{"ids", layerIds()}}), list({"ids"}))));
    // The kinds come from the EffectKind enum. amount has one schema for all of them, so its
    // meaning and range depend on the kind and can't be stated here. The effect's id is what
    // update_effect later expects as effect_id, together with the layer's id.
    d.append(def("add_effect", "Add an effect to a layer.",
                 obj(props({{"id", layerId()},
                            {"kind", s(QString(), rawValues<EffectKind>())},
                            {"amount", number("Strength (kind-specific).")}}),
                     list({"id", "kind"}))));

    // ---- artboards ----
    d.append(def("list_artboards",
                 "All artboards with ids, names, paper, layer counts and where they play in the motion.",
                 obj(QJsonObject()), true));
    // All properties are optional: an empty call adds an empty artboard with a default name and
    // the active artboard's paper. duplicate_of takes an id or a name, like artboardRef(), but is
    // written out because it needs its own text.
    d.append(def("add_artboard",
                 "Add an artboard (empty, or a copy of another) after the active one and make it active. Returns its "
                 "id.",
                 obj(props({{"name", text("Name (default Artboard N).")},
                            {"background", color("Paper color (default: the active artboard's).")},
                            {"duplicate_of", text("Artboard id or name to copy (layers get new ids).")}}))));
    d.append(def("select_artboard",
                 "Make an artboard active: it shows on the canvas and layer tools act on it. A placed artboard moves "
                 "the playhead into its span.",
                 obj(props({{"artboard", artboardRef()}}), list({"artboard"}))));
    // artboard says which one to change and name gives its new name, so a rename needs both.
    // Taking an artboard out of the motion has its own flag because start and end are plain
    // numbers and can't be null. index counts from 0.
    d.append(def("update_artboard",
                 "Rename an artboard, change its paper, reorder it, or place it in the motion. Moving `start` moves "
                 "its layers' timing and keyframes along with it.",
                 obj(props({{"artboard", artboardRef()},
                            {"name", text("New name.")},
                            {"background", color("Paper color.")},
                            {"start", number("Time (s) it starts playing in the motion.")},
                            {"end", number("Time (s) it stops (default: until the next placed artboard or the end).")},
                            {"remove_from_timeline", boolean("Take it out of the motion.")},
                            {"index", number("New position in the list (0-based).")}}),
                     list({"artboard"}))));
    d.append(def("delete_artboard", "Delete an artboard and its layers (not the last one).",
                 obj(props({{"artboard", artboardRef()}}), list({"artboard"}))));
    // Passing an empty QJsonObject still gives a complete object schema with an empty properties
    // map, which is how a tool without arguments is declared. It isn't marked read-only, unlike
    // list_artboards, since it changes where the artboards play.
    d.append(def("sequence_artboards", "Place every artboard end to end in list order, sharing the timeline equally.",
                 obj(QJsonObject())));

    // ---- soundtrack, textures and the layer stack ----
    d.append(def("set_soundtrack",
                 "Lay a sound file under the motion, or change or remove it. Plays during preview and is mixed into "
                 "video exports. Unspecified settings keep their current values; replacing the file keeps timing, "
                 "volume and fades.",
                 obj(props({{"path", stringOrNull(u8("Absolute path to an audio file (mp3, m4a, wav, aiff…); null "
                                                    "removes the soundtrack. Omit to edit the current one."))},
                            {"start", number("Timeline time (s) where the file's first sample plays; negative skips into "
                                          "the file (default 0).")},
                            {"volume", number("0…1 (default 1).")},
                            {"fade_in", number("Seconds (default 0).")},
                            {"fade_out", number("Seconds, ending at the document's or the sound's end (default 0).")},
                            {"muted", boolean("Silence it without removing it.")},
                            {"fit_duration", boolean("Set the document duration to where the sound ends.")}}))));
    d.append(def("load_texture",
                 "Load an image file (paper scan, grunge, halftone, concrete…) into the document's texture library. "
                 "Returns a texture id for set_material.",
                 obj(props({{"path", text("Absolute path to an image.")},
                            {"name", text("Library name (default: file name).")}}),
                     list({"path"}))));
    d.append(def("list_textures", "Built-in procedural textures and textures loaded into this document.",
                 obj(QJsonObject()), true));
    // Built at run time so the built-in names follow the BuiltinTexture enum; with two names a and
    // b it would read "Built-in name (a, b) or a loaded texture id; …". The names go in the text
    // and not in an enum, because an enum would reject the ids of textures loaded later, which
    // can't be known when the catalog is built.
    const QString textureText = QStringLiteral("Built-in name (") + rawValues<BuiltinTexture>().join(QStringLiteral(", "))
                                + QStringLiteral(") or a loaded texture id; null removes the material.");
    // texture is both required and nullable, so removing a material takes an explicit null and
    // can't happen by forgetting the key. set_soundtrack differs: its path may be missing, which
    // means edit the current one. The modes are typed by hand here and explained in the
    // description, so a new mode needs both edits.
    d.append(def("set_material",
                 "Apply a texture to layers or groups. Modes: distress (texture wears the ink away; threshold = how "
                 "much), multiply / screen / overlay (texture printed into the color), pattern (texture replaces the "
                 "color, keeping the shape). Pass texture: null to remove. Unspecified settings keep their current "
                 "values.",
                 obj(props({{"ids", layerIds()},
                            {"texture", stringOrNull(textureText)},
                            {"mode", s(u8("How the texture is applied (default distress)."),
                                       list({"distress", "multiply", "screen", "overlay", "pattern"}))},
                            {"amount", number("Strength 0…1 (default 1). Animate with set_keyframes property "
                                           "material_amount.")},
                            {"scale", number("Texture size multiplier (default 1).")},
                            {"threshold", number("Distress: share of ink worn away, 0…1 (built-ins have tuned defaults).")},
                            {"softness", number("Distress: softness of worn edges, 0.01…1 (default 0.18).")},
                            {"invert", boolean("Invert the texture.")},
                            {"seed", number("Integer that varies built-in textures so layers wear differently.")}}),
                     list({"ids", "texture"}))));
    d.append(def("delete_texture", "Remove a loaded texture from the library (and from layers using it).",
                 obj(props({{"id", text("Texture id.")}}), list({"id"}))));
    // Declares its few properties itself instead of starting from styleProps(), as fills, strokes
    // and type settings have no place on an empty container. blend_mode still draws on the same
    // BlendMode enum, so the choices match those of the other layers.
    d.append(def("add_layer",
                 "Add an empty container layer above the active one (or at the top) and make it active, so new "
                 "objects go into it. Layers carry their own blend_mode and opacity, compositing their contents as "
                 "one. Returns its id.",
                 obj(props({{"name", text("Layer name (default Layer N).")},
                            {"blend_mode", s(u8("Blend mode."), rawValues<BlendMode>())},
                            {"opacity", number("0…1.")},
                            {"visible", boolean("Show or hide.")},
                            {"locked", boolean("Lock.")}}))));
    // id is nullable and not required, so both {} and {id: null} match the schema. Null is the
    // documented way to go back to the top level.
    d.append(def("set_active_layer", "Choose the container layer new objects go into (null for the top level).",
                 obj(props({{"id", stringOrNull(u8("Container layer id, or null."))}}))));
    // index counts from the bottom of the stack, in line with the bottom-to-top layer tree of
    // get_document: in a stack of three, 0 is the lowest layer and 2 the highest. parent_id is
    // nullable so that the top level can be named as a target.
    d.append(def("move_layers",
                 "Move layers into a group or container layer (or to the top level with parent_id null), keeping them "
                 "where they are on the canvas. They go on top of that stack unless index is given.",
                 obj(props({{"ids", layerIds()},
                            {"parent_id", stringOrNull(u8("Group or layer id; null for the top level."))},
                            {"index", number("Stack position, 0 = bottom.")}}),
                     list({"ids"}))));
    // Needs both ids: id finds the layer and effect_id the effect on it. One tool covers changing,
    // switching off and deleting; enabled keeps the effect in place while remove drops it.
    d.append(def("update_effect", "Change or remove an effect on a layer.",
                 obj(props({{"id", layerId()},
                            {"effect_id", text("Effect id (from add_effect or get_layer).")},
                            {"amount", number("Strength.")},
                            {"enabled", boolean("On or off.")},
                            {"remove", boolean("Delete the effect.")}}),
                     list({"id", "effect_id"}))));

    // ---- pixel layers ----
    d.append(def("add_pixel_layer", "Add an empty, artboard-sized pixel layer to paint on. Returns its id.",
                 obj(props({{"name", text("Layer name.")}, {"parent_id", text("Optional group or layer id to add into.")}}))));
    // A list of points, each an array of numbers, for example [[0, 0], [40, 25]]. The inner schema
    // has no length limits, unlike pair(), so the description is what tells the agent that a point
    // is x and y.
    const QJsonObject points{
        {QStringLiteral("type"), QStringLiteral("array")},
        {QStringLiteral("items"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                     {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("number")}}}}},
        {QStringLiteral("description"), u8("[[x, y], …]")}};
    // Schema of a single stroke, used as the item type of strokes in paint. Only points is
    // required, so {points: [[0, 0], [40, 25]]} is a whole stroke with default brush settings.
    // Settings sit on the stroke and not on the call, which lets one call mix sizes, colors and
    // erasing.
    const QJsonObject stroke = obj(props({{"points", points},
                                          {"color", text("Color (default the brush color).")},
                                          {"size", number("Brush diameter px (default 24).")},
                                          {"hardness", number("0…1 (default 0.7).")},
                                          {"opacity", number("0…1 (default 1).")},
                                          {"erase", boolean("Erase instead of paint.")}}),
                                   list({"points"}));
    d.append(def("paint",
                 "Paint brush strokes (or erase) on a pixel layer. Points are artboard coordinates; each stroke is one "
                 "continuous drag.",
                 obj(props({{"id", text("Pixel layer id.")},
                            {"strokes", QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                    {QStringLiteral("items"), stroke}}}}),
                     list({"id", "strokes"}))));
    // color is required here, though a paint stroke may omit it and use the brush color. Both take
    // it as plain text and not through color(), so null isn't offered as a choice.
    d.append(def("fill_pixels", "Flood-fill a pixel layer from a point (artboard coordinates), like the paint bucket.",
                 obj(props({{"id", text("Pixel layer id.")},
                            {"x", number("X.")},
                            {"y", number("Y.")},
                            {"color", text("Fill color.")},
                            {"tolerance", number("0…1 (default 0.1).")}}),
                     list({"id", "x", "y", "color"}))));
    d.append(def("rasterize", "Convert vector, type or video layers into pixel layers.",
                 obj(props({{"ids", layerIds()}}), list({"ids"}))));
    d.append(def("apply_effects", "Bake a pixel layer's effects into its pixels.",
                 obj(props({{"ids", layerIds()}}), list({"ids"}))));
    // Takes one id and not a list, because the answer is a single id for the new second part. For
    // a clip from 2 s to 6 s and a time of 5, the parts last 3 s and 1 s.
    d.append(def("split_layer", "Split a layer's clip in two at a time; returns the second part's id.",
                 obj(props({{"id", layerId()}, {"time", number("Seconds.")}}), list({"id", "time"}))));

    // ---- script, view and output ----
    d.append(def("run_script",
                 "Run JavaScript with every Quorl tool as a function: quorl.add_shape({type: 'ellipse', x: 0, y: 0, "
                 "width: 40, height: 40}) returns what the tool returns (objects with ids, bounds…), and throws on "
                 "errors. quorl.call(name, args) works too. console.log() output is returned along with the script's "
                 "last value. render returns a note instead of the image (pass save_to to write it). Use it for loops, "
                 "grids, generative layouts and bulk edits in one call.",
                 obj(props({{"code", text("JavaScript source.")},
                            {"timeout", number("Seconds before it's stopped, time spent in tools included (default 60).")}}),
                     list({"code"}))));
    // ids is left out of the required list, and the array may be empty, so the schema puts no
    // obstacle in the way of clearing the selection. It isn't marked read-only, as it changes the
    // state of the window.
    d.append(def("select", "Select layers in the window (empty to deselect).", obj(props({{"ids", layerIds()}}))));
    // Three independent settings in one tool. None is required, so a call can move the playhead
    // without switching the workspace, or do several of these together.
    d.append(def("set_view", "Switch workspace, move the playhead, or fit the view.",
                 obj(props({{"mode", s(QString(), list({"design", "motion"}))},
                            {"time", number("Playhead time (s).")},
                            {"fit", boolean("Fit the artboard in the window.")}}))));
    // artboard is written out instead of using artboardRef() because here it is optional and its
    // default has to be stated. as_exported asks for the artboard placed at the given time, so it
    // answers a different question from the default, which shows the active artboard whatever the
    // time.
    d.append(def("render", "Render the active artboard (or another) at a time and return it as a PNG image to look at.",
                 obj(props({{"time", number("Seconds (default: playhead).")},
                            {"max_size", number("Longest side in px (default 1024).")},
                            {"save_to", text("Also write the PNG to this path.")},
                            {"artboard", text("Artboard id or name (default: the active one).")},
                            {"as_exported", boolean("Render the frame the video shows at that time (the artboard "
                                                    "placed there).")}})),
                 true));
    // There is no format property: the extension of path decides, which avoids a call where the
    // two disagree. Some keys matter for certain formats only, such as time for PNG and PDF or
    // codec for video, and scale has a different default per format. The schema can't express
    // that, so the texts do.
    d.append(def("export", "Export to a file: .png (frame), .pdf (vector frame), .mp4 or .mov (video). Waits until finished.",
                 obj(props({{"path", text("Absolute output path; the extension picks the format.")},
                            {"time", number("Frame time for PNG/PDF.")},
                            {"scale", number("Pixel scale (PNG default 2, video default 1).")},
                            {"codec", s(u8("Video codec."), list({"h264", "hevc", "prores"}))}}),
                     list({"path"}))));
    d.append(def("undo", "Undo the last change(s).", obj(props({{"steps", number("How many (default 1).")}}))));
    d.append(def("redo", "Redo.", obj(props({{"steps", number("How many (default 1).")}}))));
    // query is optional, and without it the list isn't filtered. The PostScript names it reports
    // are one of the two forms the font property in styleProps() takes.
    d.append(def("list_fonts", "Installed font families and their PostScript names.",
                 obj(props({{"query", text("Filter by family name.")}})), true));

    return d;
}

QJsonArray buildAudioDefinitions()
{
    // Collects the op names from allAudioOpKinds() for the enum of kind below. The grouped list of
    // kinds in the text of edit_sound is written by hand, so a new kind enters the enum by itself
    // but has to be added to that text separately.
    QStringList kinds;
    for (AudioOpKind kind : allAudioOpKinds())
        kinds.append(rawValue(kind));

    // Operations carry their parameters as top-level keys, so these two schemas admit any key.
    const QJsonObject op{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("kind")}},
        {QStringLiteral("additionalProperties"), true},
        {QStringLiteral("properties"),
         props({{"kind", s(u8("What to do. See list_sound_filters for every kind's parameters and defaults."), kinds)},
                {"start", number("Range start (s). Filters: omit start/end for the whole sound. Required by trim, cut, "
                              "silence, duplicate.")},
                {"end", number("Range end (s).")}})}};
    // Finds an existing op by id, so kind is neither required nor described. Both this and op are
    // spelled out instead of built with obj(), which has no way to set additionalProperties. A
    // call such as {id: "…", reduction: 20} matches although reduction isn't declared.
    const QJsonObject updateOp{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("id")}},
        {QStringLiteral("additionalProperties"), true},
        {QStringLiteral("properties"),
         props({{"id", text("Op id (from get_sound or edit_sound).")},
                {"enabled", boolean("Turn the op on or off.")},
                {"start", number("Range start (s); null for the whole sound.")},
                {"end", number("Range end (s).")},
                {"index", number("Move it to this position in the chain (0 = first).")}})}};

    QJsonArray d;
    // The op ids it reports are what update_sound_op and remove_sound_ops take, so an agent that
    // hasn't just called edit_sound reads them here first.
    d.append(def("get_sound",
                 "The soundtrack: file, length before and after editing, timing, volume, fades and its edit chain (ops "
                 "with ids).",
                 obj(QJsonObject()), true));
    // Parameters of the individual kinds aren't declared in the op schema, so this tool is where
    // the agent learns their keys, ranges and defaults. The description of kind points to it by
    // name; keep that reference right if the tool is renamed.
    d.append(def("list_sound_filters",
                 "Every sound edit and filter kind, grouped by category, with its parameters (key, default, range, "
                 "unit, named choices).",
                 obj(QJsonObject()), true));
    // Order matters, because each op's times refer to the sound left by the ops before it. After a
    // cut from 3.2 to 4.1 the sound is 0.9 s shorter, so what used to be at 10 s must be addressed
    // as 9.1 s in the next op. The escaped quotes make the examples valid JSON that an agent can
    // copy.
    d.append(def("edit_sound",
                 "Edit the soundtrack non-destructively: append ops to its chain, rendered in order, each acting on "
                 "the result of the ones before. One call is one undo step. Ops are objects {kind, start?, end?, "
                 "...parameters}, e.g. {\"kind\":\"noise_reduction\",\"reduction\":20}, "
                 "{\"kind\":\"cut\",\"start\":3.2,\"end\":4.1}, {\"kind\":\"high_pass\",\"frequency\":90}, "
                 "{\"kind\":\"compressor\",\"threshold\":-24,\"ratio\":3}, {\"kind\":\"loudness\",\"lufs\":-16}, "
                 "{\"kind\":\"trim\",\"start\":1,\"end\":30}, {\"kind\":\"reverb\",\"room\":\"Large "
                 "Hall\",\"mix\":0.2}, {\"kind\":\"pitch_shift\",\"semitones\":-3}, {\"kind\":\"remove_silence\"}. "
                 "Filters given start/end only process that range (crossfaded at its edges). Times are seconds into "
                 "the sound as it is at that point in the chain (after earlier cuts and stretches); pass time_base "
                 "\"timeline\" to give timeline times instead. Kinds — edit: trim, cut, silence, insert_silence, "
                 "duplicate, reverse, fade_in, fade_out; repair: noise_reduction, noise_gate, de_esser, de_hum, "
                 "de_click, dc_offset, remove_silence; levels: gain, normalize, loudness, compressor, limiter; eq: "
                 "high_pass, low_pass, band_pass, low_shelf, high_shelf, peak_eq, notch; time & pitch: speed, "
                 "time_stretch, pitch_shift; space: reverb, echo; stereo: mono, pan, stereo_width; color: saturation, "
                 "telephone, bitcrush.",
                 obj(props({{"ops", QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                {QStringLiteral("description"), u8("Ops to append, in order.")},
                                                {QStringLiteral("items"), op}}},
                            {"time_base", s(u8("What start/end/at mean (default sound)."), list({"sound", "timeline"}))}}),
                     list({"ops"}))));
    // updateOp is passed as the entire input schema, without obj() or props() around it, so its
    // keys are the tool's own arguments. In edit_sound the op schema is one level deeper, as the
    // item type of ops.
    d.append(def("update_sound_op",
                 "Change an op in the chain: its parameters, range, on/off, or position (index). Pass parameters as "
                 "top-level keys, like edit_sound.",
                 updateOp));
    // Neither key is required because either one is enough: ids removes the named ops, all: true
    // removes the whole chain. The schema can't say that one of them must be present.
    d.append(def("remove_sound_ops", "Remove ops from the chain, or all of them (back to the original recording).",
                 obj(props({{"ids", ids(QStringLiteral("Op ids."))}, {"all", boolean("Remove every op.")}}))));
    // Marked read-only, since it measures and leaves the chain alone. The range texts read as a
    // pair, from here and to here. The default threshold is printed with a typographic minus; the
    // argument itself is an ordinary JSON number, written -45.
    d.append(def("analyze_sound",
                 "Measure the sound (after its chain, or the original): length, peak and RMS in dB, integrated loudness "
                 "(LUFS), noise floor, typical loud level, DC offset, clipped samples, and silent stretches. Use it to "
                 "choose thresholds before gating, cutting silences or matching loudness.",
                 obj(props({{"original", boolean("Measure the unedited source instead.")},
                            {"start", number("Measure only from here (s).")},
                            {"end", number("…to here (s).")},
                            {"silence_threshold", number("dB below which counts as silence (default −45).")},
                            {"min_silence", number("Shortest silence to list, s (default 0.5).")}})),
                 true));
    // With no arguments it plays the whole edited sound from the start. stop is a flag on the same
    // tool, not a tool of its own, so playing and stopping share one name in the catalog.
    d.append(def("play_sound", "Play the edited sound on its own (not the motion) so the person can hear it, or stop playing.",
                 obj(props({{"start", number("Seconds into the sound (default 0).")},
                            {"duration", number("Seconds to play (default: to the end).")},
                            {"stop", boolean("Stop playing.")}}))));
    // As with export, the extension picks the format and there is no separate key for it. mixed
    // defaults to true, so an agent that wants the bare result of the chain must pass false.
    d.append(def("export_sound", "Write the edited sound to a file: .wav or .aif (24-bit), .caf (32-bit float), .m4a (AAC).",
                 obj(props({{"path", text("Absolute output path.")},
                            {"mixed", boolean("Apply the soundtrack's volume and fades too (default true).")}}),
                     list({"path"}))));
    // One tool handles the whole recording, with action choosing the step; left out, it means
    // start. With the defaults the count-in is 1 bar of 4 beats at 120 bpm, which is 4 × 0.5 s = 2
    // s before recording begins. wait has meaning only together with duration, because an
    // open-ended recording needs a later stop or cancel.
    d.append(def("record_sound",
                 "Record from the microphone into a new soundtrack placed at the playhead (or `at`), replacing the "
                 "current one (undoable). A count-in plays count_in_bars bars of metronome at bpm before recording "
                 "starts; the click stops when recording begins. action start begins (with duration it stops by "
                 "itself, and by default waits and returns the new soundtrack); stop ends a recording and returns the "
                 "soundtrack; cancel discards it; status reports progress. With play_along the motion plays from `at` "
                 "while recording, for voice-over.",
                 obj(props({{"action", s(u8("Default start."), list({"start", "stop", "cancel", "status"}))},
                            {"count_in_bars", number("Bars of metronome before recording (default 1; 0 for none).")},
                            {"bpm", number("Count-in tempo (default 120).")},
                            {"beats_per_bar", number("Beats per bar (default 4).")},
                            {"click_volume", number("Metronome volume 0…1 (default 0.7).")},
                            {"duration", number("Seconds to record, then stop.")},
                            {"wait", boolean("With duration: wait for the recording to finish (default true).")},
                            {"play_along", boolean("Play the motion while recording (default true).")},
                            {"at", number("Timeline time the recording starts at (default: playhead).")}}))));
    return d;
}

// Returns an array even though it holds a single tool, so definitions() can join it in the same
// way as the audio group and more tools can be added without touching the caller.
QJsonArray buildOrvaneDefinitions()
{
    // The two offset keys count differently: bars from 1, beats from 0. Bar 1 and beat 0 are the
    // same point, and with four beats to the bar, bar 3 is beat 8. A positive nudge_ms makes Quorl
    // play later. All times in this tool are Quorl seconds, apart from the nudge in milliseconds.
    return QJsonArray{def(
        "sync_orvane",
        "Play in sync with Orvane (the synth studio, over its MCP server on this computer). connect links them: from then "
        "on play, stop and seek in either app move both, started on the same instant of the shared clock, and Quorl "
        "stays locked to Orvane's tempo, loop and position. orvane_bar_at_zero (or orvane_beat_at_zero) sets which "
        "point of the song lines up with Quorl's 0:00; nudge_ms shifts Quorl later (+) or earlier (−). play/stop/seek "
        "drive both (or Quorl alone when not linked); time is Quorl seconds. status reports both transports and how "
        "far apart they are.",
        obj(props({{"action", s(u8("Default status."),
                                list({"status", "connect", "disconnect", "play", "stop", "seek"}))},
                   {"time", number("Quorl time (s) to play or seek from (default: the playhead).")},
                   {"port", number("Orvane's MCP port (default 7341).")},
                   {"orvane_bar_at_zero", number("Orvane bar (1 = the first) that plays at Quorl's 0:00.")},
                   {"orvane_beat_at_zero", number("Orvane beat (0 = the start) that plays at Quorl's 0:00.")},
                   {"nudge_ms", number("Play Quorl this much later than Orvane (negative: earlier).")}})))};
}

}  // namespace

// ---- schema builders --------------------------------------------------------------------

QJsonObject tool(const QString &name, const QString &description, const QJsonObject &inputSchema, bool readOnly)
{
    // The final shape of a catalog entry. The key names are those MCP uses in a tools/list answer,
    // so they must keep this exact spelling. readOnlyHint is written for false as well as true; it
    // is a hint to the client and doesn't by itself stop a tool from changing anything.
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("inputSchema"), inputSchema},
                       {QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnlyHint"), readOnly}}}};
}

// Wraps a property map into an object schema. It doesn't check that the names in required occur in
// properties, so a misspelt one would demand a key the agent has never been told about.
QJsonObject obj(const QJsonObject &properties, const QStringList &required)
{
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    // The key is left out when nothing is required, because older JSON Schema drafts don't allow
    // an empty required array. A missing key means the same: all properties are optional.
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    return schema;
}

// String schema, optionally limited to fixed values. The description key is written even when the
// text is empty, which callers use for properties whose name and choices speak for themselves,
// such as edge in align.
QJsonObject s(const QString &description, const QStringList &values)
{
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("description"), description}};
    // An empty enum would match no string at all, so no values has to mean no enum key. The other
    // side of this is that an empty list from a helper such as rawValues() gives a free-text
    // property and no error.
    if (!values.isEmpty())
        schema.insert(QStringLiteral("enum"), QJsonArray::fromStringList(values));
    return schema;
}

// Array of strings with no limit on length and no rule against duplicates, so ["a", "a"] and []
// both match the schema. The caller's text says which kind of id is meant: layers, groups or sound
// ops.
QJsonObject ids(const QString &description)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                       {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                       {QStringLiteral("description"), description}};
}

// ---- the catalog ------------------------------------------------------------------------
//
// The definitions never change while the program runs, so they are built once; callers get
// implicitly shared copies, and editing one detaches it from the rest.

QJsonArray audioDefinitions()
{
    // A function-local static is set up on the first call and not at program start, so the builder
    // can use kind lists from other source files without depending on the order in which their
    // globals are initialized. C++ also makes a second thread wait until that first build is done.
    static const QJsonArray defs = buildAudioDefinitions();
    return defs;
}

QJsonArray orvaneDefinitions()
{
    // Held apart from the full catalog so this group can be fetched alone; definitions() reads the
    // same stored array instead of building it a second time.
    static const QJsonArray defs = buildOrvaneDefinitions();
    return defs;
}

// Joins the three groups into the full catalog: document tools first, then audio, then sync. Since
// toolNames() is derived from this result, the order set here fixes the order there too.
QJsonArray definitions()
{
    // The lambda is called on the spot, so the array can be filled step by step and still be
    // const, and no caller sees it half built. The builders must not call definitions() or
    // toolNames(): entering a static's initialization again from within itself is undefined
    // behavior.
    static const QJsonArray all = [] {
        QJsonArray d = buildDocumentDefinitions();
        // Entries are added one by one because append() takes a single value; passing the whole
        // array would convert it to one QJsonValue and nest the group as one element. The loop
        // keeps the returned temporary alive until it ends.
        for (const QJsonValue &v : audioDefinitions())
            d.append(v);
        for (const QJsonValue &v : orvaneDefinitions())
            d.append(v);
        return d;
    }();
    return all;
}

// Derives the names from the catalog instead of keeping a second list, so a tool added to a
// builder appears here without further work. The first call also builds the catalog if nothing has
// done so yet.
QStringList toolNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const QJsonValue &v : definitions()) {
            // value() gives an undefined value for a missing key and toObject() an empty object
            // for a non-object, so an odd entry fails the isString() test and is skipped, not
            // added as an empty name. Entries made by tool() have a string name, so position i
            // here matches position i in definitions().
            const QJsonValue name = v.toObject().value(QStringLiteral("name"));
            if (name.isString())
                out.append(name.toString());
        }
        return out;
    }();
    return names;
}

}  // namespace quorl::AgentTools
