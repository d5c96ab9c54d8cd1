#include "engine/layout/LayoutProperties.h"

#include <algorithm>
#include <functional>
#include <map>

#include "engine/render/TextureCache.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/Menu.h"
#include "engine/ui/ParticleSystem.h"
#include "engine/ui/Scale9Sprite.h"

namespace kengine {
namespace layoutdetail {

namespace {

using Applier = std::function<void(Node*, const Json::Value&, const Json::Value& def, BuildContext&)>;
using Table = std::map<std::string, Applier>;

bool readBool(const Json::Value& v, bool& out, BuildContext& ctx) {
    if (!v.isBool()) {
        ctx.warn(v, "expected true or false");
        return false;
    }
    out = v.asBool();
    return true;
}

bool readInt(const Json::Value& v, int& out, BuildContext& ctx) {
    if (!v.isInt()) {
        ctx.warn(v, "expected an integer");
        return false;
    }
    out = v.asInt();
    return true;
}

bool readString(const Json::Value& v, std::string& out, BuildContext& ctx) {
    if (!v.isString()) {
        ctx.warn(v, "expected a string");
        return false;
    }
    out = v.asString();
    return true;
}

bool readNumbers(const Json::Value& v, size_t n, float* out, BuildContext& ctx, const char* what) {
    if (!v.isArray() || v.size() != n) {
        ctx.warn(v, std::string("expected ") + what);
        return false;
    }
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        if (!v[i].isNumeric()) {
            ctx.warn(v[i], std::string("expected ") + what);
            return false;
        }
        out[i] = v[i].asFloat();
    }
    return true;
}

bool readRect(const Json::Value& v, Rect& out, BuildContext& ctx) {
    float f[4];
    if (!readNumbers(v, 4, f, ctx, "[x, y, width, height]")) return false;
    out = Rect(f[0], f[1], f[2], f[3]);
    return true;
}

bool readColor4F(const Json::Value& v, Color4F& out, BuildContext& ctx) {
    float f[4];
    if (!readNumbers(v, 4, f, ctx, "[r, g, b, a] from 0 to 1")) return false;
    out = Color4F(f[0], f[1], f[2], f[3]);
    return true;
}

bool readAlignment(const Json::Value& v, TextHAlignment& out, BuildContext& ctx) {
    static const std::map<std::string, TextHAlignment> names = {
        {"left", TextHAlignment::Left}, {"center", TextHAlignment::Center}, {"right", TextHAlignment::Right}};
    auto it = v.isString() ? names.find(v.asString()) : names.end();
    if (it == names.end()) {
        ctx.warn(v, "expected \"left\", \"center\" or \"right\"");
        return false;
    }
    out = it->second;
    return true;
}

bool readBlend(const Json::Value& v, BlendMode& out, BuildContext& ctx) {
    static const std::map<std::string, BlendMode> names = {{"alpha", BlendMode::Alpha},
                                                           {"premultiplied", BlendMode::Premultiplied},
                                                           {"additive", BlendMode::Additive},
                                                           {"opaque", BlendMode::Opaque}};
    auto it = v.isString() ? names.find(v.asString()) : names.end();
    if (it == names.end()) {
        ctx.warn(v, "expected \"alpha\", \"premultiplied\", \"additive\" or \"opaque\"");
        return false;
    }
    out = it->second;
    return true;
}

// Scales a coordinate by its unit: "points" as is, "fraction" of the parent's extent.
bool applyUnit(const Json::Value& unit, float extent, float& value, BuildContext& ctx) {
    const std::string u = unit.isString() ? unit.asString() : "points";
    if (u == "fraction") {
        value *= extent;
        return true;
    }
    if (u != "points" || !(unit.isNull() || unit.isString())) {
        ctx.warn(unit, "unit must be \"points\" or \"fraction\"");
        return false;
    }
    return true;
}

// The unit of one axis: its own key, else "unit", else points.
const Json::Value& unitOf(const Json::Value& v, const char* axisKey) {
    return v.isMember(axisKey) ? v[axisKey] : v["unit"];
}

void warnUnknownKeys(const Json::Value& v, std::initializer_list<const char*> known, BuildContext& ctx) {
    for (const std::string& key : v.getMemberNames()) {
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (!ok) ctx.warn(v[key], "unknown key \"" + key + "\" skipped");
    }
}

// A position: [x, y] in points, or {"x", "y", "unit"/"xUnit"/"yUnit": "points"|"fraction", "corner": …}
// where a fraction is of the parent's size and the corner says which corner of the parent the offsets
// count from (towards the inside).
bool readPosition(const Json::Value& v, const Size& parent, Vec2& out, BuildContext& ctx) {
    if (v.isArray()) return readVec2(v, out, ctx);
    if (!v.isObject() || !v["x"].isNumeric() || !v["y"].isNumeric()) {
        ctx.warn(v, "expected [x, y] or {\"x\", \"y\", \"unit\", \"corner\"}");
        return false;
    }
    float x = v["x"].asFloat(), y = v["y"].asFloat();
    if (!applyUnit(unitOf(v, "xUnit"), parent.width, x, ctx) ||
        !applyUnit(unitOf(v, "yUnit"), parent.height, y, ctx))
        return false;
    const std::string corner = v.get("corner", "bottomLeft").asString();
    if (corner != "bottomLeft" && corner != "topLeft" && corner != "topRight" && corner != "bottomRight") {
        ctx.warn(v["corner"], "corner must be bottomLeft, bottomRight, topLeft or topRight");
        return false;
    }
    if (corner == "topLeft" || corner == "topRight") y = parent.height - y;
    if (corner == "bottomRight" || corner == "topRight") x = parent.width - x;
    warnUnknownKeys(v, {"x", "y", "unit", "xUnit", "yUnit", "corner"}, ctx);
    out = Vec2(x, y);
    return true;
}

// A size: [w, h] in points, or {"width", "height", "unit"/"widthUnit"/"heightUnit": "points"|"fraction"}.
bool readSize(const Json::Value& v, const Size& parent, Size& out, BuildContext& ctx) {
    if (v.isArray()) {
        float f[2];
        if (!readNumbers(v, 2, f, ctx, "[width, height]")) return false;
        out = Size(f[0], f[1]);
        return true;
    }
    if (!v.isObject() || !v["width"].isNumeric() || !v["height"].isNumeric()) {
        ctx.warn(v, "expected [width, height] or {\"width\", \"height\", \"unit\"}");
        return false;
    }
    float w = v["width"].asFloat(), h = v["height"].asFloat();
    if (!applyUnit(unitOf(v, "widthUnit"), parent.width, w, ctx) ||
        !applyUnit(unitOf(v, "heightUnit"), parent.height, h, ctx))
        return false;
    warnUnknownKeys(v, {"width", "height", "unit", "widthUnit", "heightUnit"}, ctx);
    out = Size(w, h);
    return true;
}

const Table& spriteTable() {
    static const Table t = {
        {"file",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             std::string f;
             if (!readString(v, f, ctx)) return;
             auto* s = static_cast<Sprite*>(n);
             if (Texture2D* tex = TextureCache::getInstance().addImage(f)) s->setTexture(tex);
         }},
        {"rect",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             Rect r;
             if (readRect(v, r, ctx)) static_cast<Sprite*>(n)->setTextureRect(r);
         }},
        {"flipX",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<Sprite*>(n)->setFlipX(b);
         }},
        {"flipY",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<Sprite*>(n)->setFlipY(b);
         }},
        {"blend",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             BlendMode b;
             if (readBlend(v, b, ctx)) static_cast<Sprite*>(n)->setBlendMode(b);
         }},
    };
    return t;
}

const Table& scale9Table() {
    static const Table t = {
        {"file",
         [](Node* n, const Json::Value& v, const Json::Value& def, BuildContext& ctx) {
             std::string f;
             if (!readString(v, f, ctx)) return;
             Texture2D* tex = TextureCache::getInstance().addImage(f);
             if (!tex) return;
             Rect r(0, 0, float(tex->getPixelsWide()), float(tex->getPixelsHigh()));
             if (def.isMember("rect")) readRect(def["rect"], r, ctx);
             auto* s = static_cast<Scale9Sprite*>(n);
             s->initWithTexture(tex, r, s->getCapInsets());
         }},
        {"rect", [](Node*, const Json::Value&, const Json::Value&, BuildContext&) {}},  // read with "file"
        {"capInsets",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             Rect r;
             if (readRect(v, r, ctx)) static_cast<Scale9Sprite*>(n)->setCapInsets(r);
         }},
    };
    return t;
}

const Table& bmfontTable() {
    static const Table t = {
        // The font first, so the text is laid out once with it.
        {"font",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             std::string f;
             if (readString(v, f, ctx)) static_cast<LabelBMFont*>(n)->setFntFile(f);
         }},
        {"text",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             std::string s;
             if (readString(v, s, ctx)) static_cast<LabelBMFont*>(n)->setString(s);
         }},
        {"width",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             float w;
             if (readFloat(v, w, ctx)) static_cast<LabelBMFont*>(n)->setWidth(w);
         }},
        {"alignment",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             TextHAlignment a;
             if (readAlignment(v, a, ctx)) static_cast<LabelBMFont*>(n)->setAlignment(a);
         }},
    };
    return t;
}

const Table& ttfTable() {
    static const Table t = {
        {"font",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             std::string f;
             if (readString(v, f, ctx)) static_cast<LabelTTF*>(n)->setFontName(f);
         }},
        {"fontSize",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             float s;
             if (readFloat(v, s, ctx)) static_cast<LabelTTF*>(n)->setFontSize(s);
         }},
        {"dimensions",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             float f[2];
             if (readNumbers(v, 2, f, ctx, "[width, height]"))
                 static_cast<LabelTTF*>(n)->setDimensions(Size(f[0], f[1]));
         }},
        {"alignment",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             TextHAlignment a;
             if (readAlignment(v, a, ctx)) static_cast<LabelTTF*>(n)->setHorizontalAlignment(a);
         }},
        {"verticalAlignment",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             static const std::map<std::string, TextVAlignment> names = {{"top", TextVAlignment::Top},
                                                                         {"center", TextVAlignment::Center},
                                                                         {"bottom", TextVAlignment::Bottom}};
             auto it = v.isString() ? names.find(v.asString()) : names.end();
             if (it == names.end())
                 ctx.warn(v, "expected \"top\", \"center\" or \"bottom\"");
             else
                 static_cast<LabelTTF*>(n)->setVerticalAlignment(it->second);
         }},
        {"stroke",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             Color3B c = Color3B::black();
             float w = 0;
             if (!v.isObject() || !readFloat(v["width"], w, ctx)) {
                 ctx.warn(v, "expected {\"color\": [r, g, b], \"width\": w}");
                 return;
             }
             if (v.isMember("color") && !readColor3(v["color"], c, ctx)) return;
             static_cast<LabelTTF*>(n)->enableStroke(c, w);
         }},
        // Last, so the text renders once with every setting in place.
        {"text",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             std::string s;
             if (readString(v, s, ctx)) static_cast<LabelTTF*>(n)->setString(s);
         }},
    };
    return t;
}

const Table& menuTable() {
    static const Table t = {
        {"enabled",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<Menu*>(n)->setEnabled(b);
         }},
        {"touchPriority",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             int p;
             if (readInt(v, p, ctx)) static_cast<Menu*>(n)->setTouchPriority(p);
         }},
    };
    return t;
}

const Table& menuItemTable() {
    auto image = [](bool (MenuItemImage::*set)(const std::string&)) {
        return [set](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
            std::string f;
            if (readString(v, f, ctx) && !f.empty()) (static_cast<MenuItemImage*>(n)->*set)(f);
        };
    };
    static const Table t = {
        {"normal", image(&MenuItemImage::setNormalImageFile)},
        {"selected", image(&MenuItemImage::setSelectedImageFile)},
        {"disabled", image(&MenuItemImage::setDisabledImageFile)},
        {"enabled",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<MenuItem*>(n)->setEnabled(b);
         }},
        {"selector",
         [](Node* n, const Json::Value& v, const Json::Value& def, BuildContext& ctx) {
             MenuCallback cb = ctx.menuSelector(v, def.get("selectorTarget", "root").asString());
             if (cb) static_cast<MenuItem*>(n)->setCallback(std::move(cb));
         }},
        {"selectorTarget",
         [](Node*, const Json::Value&, const Json::Value&, BuildContext&) {}},  // with "selector"
    };
    return t;
}

bool readState(const std::string& name, ControlState& out) {
    static const std::map<std::string, ControlState> names = {{"normal", ControlState::Normal},
                                                              {"highlighted", ControlState::Highlighted},
                                                              {"disabled", ControlState::Disabled},
                                                              {"selected", ControlState::Selected}};
    auto it = names.find(name);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

const Table& controlButtonTable() {
    static const Table t = {
        {"capInsets",
         [](Node*, const Json::Value&, const Json::Value&, BuildContext&) {}},  // with "backgrounds"
        {"backgrounds",
         [](Node* n, const Json::Value& v, const Json::Value& def, BuildContext& ctx) {
             if (!v.isObject()) {
                 ctx.warn(v, "expected {\"normal\": file, \"highlighted\": file, …}");
                 return;
             }
             Rect insets;
             if (def.isMember("capInsets")) readRect(def["capInsets"], insets, ctx);
             for (const std::string& state : v.getMemberNames()) {
                 ControlState s;
                 std::string f;
                 if (!readState(state, s)) {
                     ctx.warn(v[state], "unknown button state \"" + state + "\" skipped");
                     continue;
                 }
                 if (!readString(v[state], f, ctx)) continue;
                 if (Scale9Sprite* bg = Scale9Sprite::create(f, insets))
                     static_cast<ControlButton*>(n)->setBackgroundSpriteForState(bg, s);
             }
         }},
        {"titleFont",
         [](Node* n, const Json::Value& v, const Json::Value& def, BuildContext& ctx) {
             std::string f;
             float size = 12;
             if (def.isMember("titleFontSize")) readFloat(def["titleFontSize"], size, ctx);
             if (readString(v, f, ctx)) static_cast<ControlButton*>(n)->setTitleTTF(f, size);
         }},
        {"titleFontSize",
         [](Node* n, const Json::Value& v, const Json::Value& def, BuildContext& ctx) {
             float size;
             if (!def.isMember("titleFont") && readFloat(v, size, ctx))
                 static_cast<ControlButton*>(n)->setTitleTTF("Arial", size);
         }},
        {"title",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             auto* b = static_cast<ControlButton*>(n);
             if (v.isString()) {
                 b->setTitleForState(v.asString(), ControlState::Normal);
                 return;
             }
             if (!v.isObject()) {
                 ctx.warn(v, "expected a string or {\"normal\": text, …}");
                 return;
             }
             for (const std::string& state : v.getMemberNames()) {
                 ControlState s;
                 std::string text;
                 if (!readState(state, s))
                     ctx.warn(v[state], "unknown button state \"" + state + "\" skipped");
                 else if (readString(v[state], text, ctx))
                     b->setTitleForState(text, s);
             }
         }},
        {"titleColor",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             Color3B c;
             if (readColor3(v, c, ctx))
                 static_cast<ControlButton*>(n)->setTitleColorForState(c, ControlState::Normal);
         }},
        {"preferredSize",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             float f[2];
             if (readNumbers(v, 2, f, ctx, "[width, height]"))
                 static_cast<ControlButton*>(n)->setPreferredSize(Size(f[0], f[1]));
         }},
        {"enabled",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<ControlButton*>(n)->setEnabled(b);
         }},
        {"zoomOnTouchDown",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<ControlButton*>(n)->setZoomOnTouchDown(b);
         }},
        {"touchPriority",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             int p;
             if (readInt(v, p, ctx)) static_cast<ControlButton*>(n)->setTouchPriority(p);
         }},
        {"selector",
         [](Node* n, const Json::Value& v, const Json::Value& def, BuildContext& ctx) {
             ControlCallback cb = ctx.controlSelector(v, def.get("selectorTarget", "root").asString());
             if (!cb) return;
             unsigned events = kControlEventTouchUpInside;
             if (def.isMember("controlEvents")) {
                 static const std::map<std::string, unsigned> names = {
                     {"touchDown", kControlEventTouchDown},
                     {"touchDragInside", kControlEventTouchDragInside},
                     {"touchDragOutside", kControlEventTouchDragOutside},
                     {"touchDragEnter", kControlEventTouchDragEnter},
                     {"touchDragExit", kControlEventTouchDragExit},
                     {"touchUpInside", kControlEventTouchUpInside},
                     {"touchUpOutside", kControlEventTouchUpOutside},
                     {"touchCancel", kControlEventTouchCancel},
                     {"valueChanged", kControlEventValueChanged}};
                 const Json::Value& list = def["controlEvents"];
                 events = 0;
                 for (const Json::Value& e : list) {
                     auto it = e.isString() ? names.find(e.asString()) : names.end();
                     if (it == names.end())
                         ctx.warn(e, "unknown control event skipped");
                     else
                         events |= it->second;
                 }
                 if (!list.isArray()) ctx.warn(list, "expected a list of control events");
             }
             static_cast<ControlButton*>(n)->addHandler(events, std::move(cb));
         }},
        {"selectorTarget", [](Node*, const Json::Value&, const Json::Value&, BuildContext&) {}},
        {"controlEvents", [](Node*, const Json::Value&, const Json::Value&, BuildContext&) {}},
    };
    return t;
}

const Table& particleTable() {
    using P = ParticleSystem;
    auto num = [](void (P::*set)(float)) {
        return [set](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
            float f;
            if (readFloat(v, f, ctx)) (static_cast<P*>(n)->*set)(f);
        };
    };
    auto vec = [](void (P::*set)(const Vec2&)) {
        return [set](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
            Vec2 p;
            if (readVec2(v, p, ctx)) (static_cast<P*>(n)->*set)(p);
        };
    };
    auto color = [](void (P::*set)(const Color4F&)) {
        return [set](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
            Color4F c;
            if (readColor4F(v, c, ctx)) (static_cast<P*>(n)->*set)(c);
        };
    };
    static const Table t = {
        {"totalParticles",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             int c;
             if (readInt(v, c, ctx) && c >= 0) static_cast<P*>(n)->setTotalParticles(unsigned(c));
         }},
        {"emissionRate", num(&P::setEmissionRate)},
        {"duration", num(&P::setDuration)},
        {"life", num(&P::setLife)},
        {"lifeVar", num(&P::setLifeVar)},
        {"angle", num(&P::setAngle)},
        {"angleVar", num(&P::setAngleVar)},
        {"speed", num(&P::setSpeed)},
        {"speedVar", num(&P::setSpeedVar)},
        {"gravity", vec(&P::setGravity)},
        {"radialAccel", num(&P::setRadialAccel)},
        {"radialAccelVar", num(&P::setRadialAccelVar)},
        {"tangentialAccel", num(&P::setTangentialAccel)},
        {"tangentialAccelVar", num(&P::setTangentialAccelVar)},
        {"startSize", num(&P::setStartSize)},
        {"startSizeVar", num(&P::setStartSizeVar)},
        {"endSize", num(&P::setEndSize)},
        {"endSizeVar", num(&P::setEndSizeVar)},
        {"startSpin", num(&P::setStartSpin)},
        {"startSpinVar", num(&P::setStartSpinVar)},
        {"endSpin", num(&P::setEndSpin)},
        {"endSpinVar", num(&P::setEndSpinVar)},
        {"startColor", color(&P::setStartColor)},
        {"startColorVar", color(&P::setStartColorVar)},
        {"endColor", color(&P::setEndColor)},
        {"endColorVar", color(&P::setEndColorVar)},
        {"posVar", vec(&P::setPosVar)},
        {"sourcePosition", vec(&P::setSourcePosition)},
        {"texture",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             std::string f;
             if (readString(v, f, ctx))
                 static_cast<P*>(n)->setTexture(TextureCache::getInstance().addImage(f));
         }},
        {"blend",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             BlendMode b;
             if (readBlend(v, b, ctx)) static_cast<P*>(n)->setBlendMode(b);
         }},
        {"positionType",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             static const std::map<std::string, ParticlePositionType> names = {
                 {"free", ParticlePositionType::Free},
                 {"relative", ParticlePositionType::Relative},
                 {"grouped", ParticlePositionType::Grouped}};
             auto it = v.isString() ? names.find(v.asString()) : names.end();
             if (it == names.end())
                 ctx.warn(v, "expected \"free\", \"relative\" or \"grouped\"");
             else
                 static_cast<P*>(n)->setPositionType(it->second);
         }},
        {"autoRemoveOnFinish",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx)) static_cast<P*>(n)->setAutoRemoveOnFinish(b);
         }},
        {"seed",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             if (!v.isUInt())
                 ctx.warn(v, "expected a non-negative integer");
             else
                 static_cast<P*>(n)->setSeed(v.asUInt());
         }},
        {"active",
         [](Node* n, const Json::Value& v, const Json::Value&, BuildContext& ctx) {
             bool b;
             if (readBool(v, b, ctx) && !b) static_cast<P*>(n)->stopSystem();
         }},
    };
    return t;
}

const Table* tableFor(const std::string& kind) {
    static const Table empty;
    if (kind == "node" || kind == "layer" || kind == "colorLayer") return &empty;
    if (kind == "sprite") return &spriteTable();
    if (kind == "scale9Sprite") return &scale9Table();
    if (kind == "labelBMFont") return &bmfontTable();
    if (kind == "labelTTF") return &ttfTable();
    if (kind == "menu") return &menuTable();
    if (kind == "menuItemImage") return &menuItemTable();
    if (kind == "controlButton") return &controlButtonTable();
    if (kind == "particleSystem") return &particleTable();
    if (kind == "layoutFile") {
        static const Table file = {
            {"file", [](Node*, const Json::Value&, const Json::Value&, BuildContext&) {}}};
        return &file;  // the reader reads the nested file itself
    }
    return nullptr;
}

// Kind tables apply in a fixed order so that, say, a label's font is set before its text.
const std::vector<std::string>& orderedKeys(const Table& t, const std::string& kind) {
    static std::map<std::string, std::vector<std::string>> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    std::vector<std::string> keys;
    static const std::map<std::string, std::vector<std::string>> firsts = {
        {"labelTTF", {"font", "fontSize", "dimensions", "alignment", "verticalAlignment", "stroke", "text"}},
        {"labelBMFont", {"font", "width", "alignment", "text"}},
        {"sprite", {"file", "rect", "flipX", "flipY", "blend"}},
        {"scale9Sprite", {"capInsets", "file", "rect"}},
        {"controlButton", {"titleFont", "titleFontSize", "titleColor", "title", "capInsets", "backgrounds"}},
    };
    auto f = firsts.find(kind);
    if (f != firsts.end()) keys = f->second;
    for (const auto& [k, a] : t)
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    return cache[kind] = keys;
}

}  // namespace

const std::set<std::string>& structuralKeys() {
    static const std::set<std::string> keys = {"type",         "class",    "name",       "member",
                                               "memberTarget", "children", "animations", "customProperties",
                                               "comment"};
    return keys;
}

bool isKnownKind(const std::string& kind) { return tableFor(kind) != nullptr; }

bool nodeMatchesKind(const Node* node, const std::string& kind) {
    if (kind == "node" || kind == "layoutFile") return true;
    if (kind == "layer") return dynamic_cast<const Layer*>(node);
    if (kind == "colorLayer") return dynamic_cast<const LayerColor*>(node);
    if (kind == "sprite") return dynamic_cast<const Sprite*>(node);
    if (kind == "scale9Sprite") return dynamic_cast<const Scale9Sprite*>(node);
    if (kind == "labelBMFont") return dynamic_cast<const LabelBMFont*>(node);
    if (kind == "labelTTF") return dynamic_cast<const LabelTTF*>(node);
    if (kind == "menu") return dynamic_cast<const Menu*>(node);
    if (kind == "menuItemImage") return dynamic_cast<const MenuItemImage*>(node);
    if (kind == "controlButton") return dynamic_cast<const ControlButton*>(node);
    if (kind == "particleSystem") return dynamic_cast<const ParticleSystem*>(node);
    return false;
}

bool readFloat(const Json::Value& v, float& out, BuildContext& ctx) {
    if (!v.isNumeric()) {
        ctx.warn(v, "expected a number");
        return false;
    }
    out = v.asFloat();
    return true;
}

bool readVec2(const Json::Value& v, Vec2& out, BuildContext& ctx) {
    float f[2];
    if (!readNumbers(v, 2, f, ctx, "[x, y]")) return false;
    out = Vec2(f[0], f[1]);
    return true;
}

bool readColor3(const Json::Value& v, Color3B& out, BuildContext& ctx) {
    float f[3];
    if (!readNumbers(v, 3, f, ctx, "[r, g, b] from 0 to 255")) return false;
    auto b = [](float x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
    out = Color3B(b(f[0]), b(f[1]), b(f[2]));
    return true;
}

void applyProperties(Node* node, const std::string& kind, bool kindMatches, const Json::Value& def,
                     const Size& parentSize, BuildContext& ctx) {
    const Table* kindTable = tableFor(kind);
    // The kind's own properties first: they can set the content size (a picture, a text).
    if (kindTable && kindMatches)
        for (const std::string& key : orderedKeys(*kindTable, kind))
            if (def.isMember(key)) kindTable->at(key)(node, def[key], def, ctx);

    // Layers fill their parent unless told otherwise.
    if ((kind == "layer" || kind == "colorLayer") && !def.isMember("contentSize"))
        node->setContentSize(parentSize);

    static const std::vector<std::string> common = {
        "contentSize", "anchor", "ignoreAnchor", "position",       "scale",  "rotation",
        "visible",     "color",  "opacity",      "cascadeOpacity", "zOrder", "tag"};
    for (const std::string& key : common) {
        if (!def.isMember(key)) continue;
        const Json::Value& v = def[key];
        if (key == "contentSize") {
            Size s;
            if (!readSize(v, parentSize, s, ctx)) continue;
            if (auto* b = dynamic_cast<ControlButton*>(node))
                b->setPreferredSize(s);
            else
                node->setContentSize(s);
        } else if (key == "anchor") {
            Vec2 a;
            if (readVec2(v, a, ctx)) node->setAnchorPoint(a);
        } else if (key == "ignoreAnchor") {
            bool b;
            if (readBool(v, b, ctx)) node->ignoreAnchorPointForPosition(b);
        } else if (key == "position") {
            Vec2 p;
            if (readPosition(v, parentSize, p, ctx)) node->setPosition(p);
        } else if (key == "scale") {
            if (v.isNumeric()) {
                node->setScale(v.asFloat());
            } else {
                Vec2 s;
                if (readVec2(v, s, ctx)) node->setScale(s.x, s.y);
            }
        } else if (key == "rotation") {
            float r;
            if (readFloat(v, r, ctx)) node->setRotation(r);
        } else if (key == "visible") {
            bool b;
            if (readBool(v, b, ctx)) node->setVisible(b);
        } else if (key == "color") {
            Color3B c;
            if (readColor3(v, c, ctx)) node->setColor(c);
        } else if (key == "opacity") {
            float o;
            if (readFloat(v, o, ctx)) node->setOpacity(uint8_t(o < 0 ? 0 : o > 255 ? 255 : o));
        } else if (key == "cascadeOpacity") {
            bool b;
            if (readBool(v, b, ctx)) node->setCascadeOpacityEnabled(b);
        } else if (key == "zOrder") {
            int z;
            if (readInt(v, z, ctx)) node->setZOrder(z);
        } else if (key == "tag") {
            int t;
            if (readInt(v, t, ctx)) node->setTag(t);
        }
    }

    const auto& structural = structuralKeys();
    for (const std::string& key : def.getMemberNames()) {
        if (structural.count(key) || std::find(common.begin(), common.end(), key) != common.end()) continue;
        if (kindTable && kindTable->count(key)) {
            if (!kindMatches)
                ctx.warn(def[key], "property \"" + key + "\" skipped: the node is not a " + kind);
            continue;
        }
        ctx.warn(def[key], "unknown property \"" + key + "\" for a " + kind + ", skipped");
    }
}

bool readTrack(const std::string& property, const Json::Value& keys, LayoutTrack& out, BuildContext& ctx) {
    static const std::map<std::string, AnimatedProperty> names = {
        {"position", AnimatedProperty::Position},
        {"scale", AnimatedProperty::Scale},
        {"rotation", AnimatedProperty::Rotation},
        {"opacity", AnimatedProperty::Opacity},
        {"color", AnimatedProperty::Color},
        {"visible", AnimatedProperty::Visible},
        {"spriteFrame", AnimatedProperty::SpriteFrame}};
    static const std::map<std::string, KeyframeEasing> easings = {{"linear", KeyframeEasing::Linear},
                                                                  {"instant", KeyframeEasing::Instant},
                                                                  {"easeIn", KeyframeEasing::EaseIn},
                                                                  {"easeOut", KeyframeEasing::EaseOut},
                                                                  {"easeInOut", KeyframeEasing::EaseInOut}};
    auto p = names.find(property);
    if (p == names.end()) {
        ctx.warn(keys, "unknown animated property \"" + property + "\" skipped");
        return false;
    }
    if (!keys.isArray() || keys.empty()) {
        ctx.warn(keys, "expected a list of keyframes");
        return false;
    }
    out.property = p->second;
    out.keyframes.clear();
    for (const Json::Value& k : keys) {
        LayoutKeyframe kf;
        if (!k.isObject() || !k["time"].isNumeric() || !k.isMember("value")) {
            ctx.warn(k, "expected {\"time\": seconds, \"value\": …}");
            continue;
        }
        kf.time = k["time"].asFloat();
        const Json::Value& v = k["value"];
        bool ok = true;
        switch (out.property) {
            case AnimatedProperty::Position: {
                Vec2 xy;
                ok = readVec2(v, xy, ctx);
                kf.values[0] = xy.x;
                kf.values[1] = xy.y;
                break;
            }
            case AnimatedProperty::Scale:
                if (v.isNumeric()) {
                    kf.values[0] = kf.values[1] = v.asFloat();
                } else {
                    Vec2 s;
                    ok = readVec2(v, s, ctx);
                    kf.values[0] = s.x;
                    kf.values[1] = s.y;
                }
                break;
            case AnimatedProperty::Rotation:
            case AnimatedProperty::Opacity:
                ok = readFloat(v, kf.values[0], ctx);
                break;
            case AnimatedProperty::Color: {
                Color3B c;
                ok = readColor3(v, c, ctx);
                kf.values[0] = c.r;
                kf.values[1] = c.g;
                kf.values[2] = c.b;
                break;
            }
            case AnimatedProperty::Visible: {
                bool b = false;
                ok = readBool(v, b, ctx);
                kf.values[0] = b ? 1 : 0;
                break;
            }
            case AnimatedProperty::SpriteFrame:
                ok = readString(v, kf.file, ctx);
                break;
        }
        if (!ok) continue;
        if (k.isMember("easing")) {
            auto e = k["easing"].isString() ? easings.find(k["easing"].asString()) : easings.end();
            if (e == easings.end())
                ctx.warn(k["easing"], "unknown easing, linear used");
            else
                kf.easing = e->second;
        }
        if (k.isMember("easingRate")) readFloat(k["easingRate"], kf.easingRate, ctx);
        out.keyframes.push_back(kf);
    }
    return !out.keyframes.empty();
}

}  // namespace layoutdetail
}  // namespace kengine
