// Terrain: the ground of a level (body-node type 1), or a second terrain hanging from above (flipped).
// The race scene hands it the level's outline once; it draws the outline (TerrainPolygon fill and
// TerrainSurface band) and then, every update, gives the ground edge fixtures up to two and a half
// screen widths ahead of the camera and creates the coins, fuel cans and trees that the theme's rules
// placed along it, shortly before they come into view. Every cursor only moves forward, so nothing is
// created twice and nothing is removed when the camera moves back. Placement draws from the unseeded
// lrand48, so a map places the same objects on every run.
//
// The placement arithmetic is static and works on a plain point list (pixels), so it can be checked
// without a world.
#pragma once

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "game/bodynode/BodyNode.h"
#include "game/data/AutoTerrainConfig.h"

class TerrainPolygon;

class Terrain : public BodyNode {
public:
    struct CoinSegmentInfo {
        int pointIndex = 0;       // the group's outline point
        std::vector<int> values;  // one coin value per coin
    };
    struct CoinIndexInfo {
        int pointIndex = 0;  // the group's outline point
        int value = 0;
        float x = 0, y = 0;  // world metres
    };
    // A chasm of the outline: its two lips (pixels, body frame), found from the cliff sensor on its floor.
    struct ChasmSpan {
        kengine::Vec2 from, to;
    };

    // Autoreleased; bind it with initWithBody, then give it the theme and the outline.
    static Terrain* create(bool flipped);
    explicit Terrain(bool flipped = false);

    bool initWithBody(b2Body* body, RaceWorld* game) override;
    int getBodyNodeType() override { return kBodyNodeTypeTerrain; }
    void beginContact(b2Contact*) override {}
    // Streaming and placement; safe to run several times a frame.
    void update(float dt) override;

    void setTheme(const std::string& theme) { m_strTheme = theme; }
    const std::string& getTheme() const { return m_strTheme; }
    // Metres added to an outline point's y (÷ 48) to get the world y of what is placed on it.
    void setVerticalOffset(float metres) { m_fVerticalOffset = metres; }
    float getVerticalOffset() const { return m_fVerticalOffset; }
    // The camera's zoom (the world layer's scale): the window is measured in layer pixels.
    void setZoom(float zoom) { m_fZoom = zoom > 0 ? zoom : 1.0f; }
    float getZoom() const { return m_fZoom; }

    // The outline in metres (body frame), left to right. Builds the drawing and lays out placement.
    void setTerrainPoints(const std::vector<b2Vec2>& outline);

    bool isFlipped() const { return m_bFlipped; }
    const std::string& getThemeKey() const { return m_strThemeKey; }
    const std::vector<kengine::Vec2>& getPoints() const { return m_vecPoints; }
    int getFromIndex() const { return m_nFromIndex; }
    int getToIndex() const { return m_nToIndex; }
    int getEdgeCount() const { return m_nEdgeCount; }
    // The ground fill drawn from the outline (a child of this node); null before the outline is set.
    TerrainPolygon* getFill() const { return m_pFill; }
    const std::vector<CoinSegmentInfo>& getCoinGroups() const { return m_vecCoinGroups; }
    const std::vector<CoinIndexInfo>& getCoins() const { return m_vecCoins; }
    const std::vector<int>& getGasIndices() const { return m_vecGasIndices; }
    const std::vector<int>& getTreeIndices() const { return m_vecTreeIndices; }
    const std::vector<ChasmSpan>& getChasms() const { return m_vecChasms; }
    int getCoinGroupCursor() const { return m_nCoinGroupCursor; }
    int getCoinCursor() const { return m_nCoinCursor; }
    int getGasCursor() const { return m_nGasCursor; }
    int getTreeCursor() const { return m_nTreeCursor; }

    // --- placement arithmetic (points in pixels, distances in metres)
    // The part of a theme ("scene/<key>") after its first '/', or the whole text.
    static std::string themeKeyOf(const std::string& theme);
    // Outline points kept and scaled to pixels: a point too close to (≤ 1/48 m²) or too far from
    // (≥ 208333.33 m²) its successor is dropped, the second-to-last is always dropped and the last kept.
    static std::vector<kengine::Vec2> filterOutline(const std::vector<b2Vec2>& outline);
    // D(x) = (2/π)·atan(x / scale), rising from 0 towards 1. A scale ≤ 0 gives a step: 0 up to x = 0, 1
    // beyond.
    static float densityCurve(float x, float scale);
    static std::vector<CoinSegmentInfo> layoutCoinGroups(const std::vector<kengine::Vec2>& points,
                                                         const AutoCoin_Config& c);
    static std::vector<int> layoutGasIndices(const std::vector<kengine::Vec2>& points,
                                             const AutoGas_Config& g);
    static std::vector<int> layoutTreeIndices(const std::vector<kengine::Vec2>& points,
                                              const AutoTree_Config& t);

    // The chasm whose floor holds a sensor at x (pixels): the outline walked from the floor point, across
    // the floor (within 1 m of it) and up steep walls, to the first gentle segment on either side.
    static ChasmSpan chasmAround(const std::vector<kengine::Vec2>& points, float x);
    // Whether a ground point (pixels, body frame) lies inside a chasm more than kChasmDepthTolerance below
    // the straight line between its lips: nothing is placed there (a bridge over it may not be there yet).
    static bool liesInChasm(const std::vector<ChasmSpan>& chasms, const kengine::Vec2& p);
    static constexpr float kChasmDepthTolerance = 48.0f;  // pixels

    // First outline index of coin and fuel-can placement, and of trees.
    static constexpr int kFirstPlacementIndex = 10;
    static constexpr int kFirstTreeIndex = 40;

private:
    void createEdges(int upTo);
    void layoutCoins(const CoinSegmentInfo& group);
    void createCoin(const CoinIndexInfo& coin);
    void createGas(int index);
    void createTree(int index);
    void checkEnd();
    b2Vec2 worldPoint(int index) const;
    // The outline's y (pixels) at x (pixels), searching forward from point from.
    float outlineHeightAt(int from, float x) const;

    void findChasms();
    bool worldPointInChasm(const b2Vec2& p) const;

    bool m_bFlipped = false;
    TerrainPolygon* m_pFill = nullptr;  // owned as a child
    std::string m_strTheme;
    std::vector<kengine::Vec2> m_vecPoints;  // pixels, body frame
    int m_nFromIndex = 0;
    int m_nToIndex = 0;
    int m_nEdgeCount = 0;
    float m_fVerticalOffset = 0;
    float m_fZoom = 1.0f;
    std::string m_strThemeKey;
    std::vector<CoinSegmentInfo> m_vecCoinGroups;
    int m_nCoinGroupCursor = 0;
    std::vector<CoinIndexInfo> m_vecCoins;
    int m_nCoinCursor = 0;
    std::vector<int> m_vecGasIndices;
    int m_nGasCursor = 0;
    std::vector<int> m_vecTreeIndices;
    int m_nTreeCursor = 0;
    std::vector<ChasmSpan> m_vecChasms;

    // The theme's rules, copied when the outline is set; a kind whose row is missing places nothing.
    bool m_bHasGasConfig = false, m_bHasTreeConfig = false;
    AutoGas_Config m_gasConfig;
    AutoTree_Config m_treeConfig;
};
