#include "game/replay/CRepPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"
#include "game/bodynode/CarLayoutNode.h"
#include "game/data/GameDataLoader.h"

using namespace kengine;

CRepPlayer::CRepPlayer(const std::string& fileName, Node* parent) : m_pParent(parent) {
    m_bLoaded = m_repObj.read(FileUtils::getInstance().getWritablePath() + fileName);
    afterRead();
}

CRepPlayer::CRepPlayer(const std::string& fileName) {
    m_bLoaded = m_repObj.read(FileUtils::getInstance().getWritablePath() + fileName);
}

CRepPlayer::CRepPlayer(const CARGAME::CCarGameRepObj& rep, Node* parent) : m_repObj(rep), m_pParent(parent) {
    m_bLoaded = true;
    afterRead();
}

void CRepPlayer::afterRead() {
    m_nCurIndex = 0;
    m_bMyRep = false;
    if (!m_bLoaded) return;
    initCarLayoutNode();
    m_fStartX = 0;
    m_carPosition = Vec2(0, 0);
}

CRepPlayer::~CRepPlayer() {
    for (const RefPtr<CarLayoutNode>& node : m_vecBuiltNodes)
        if (node->getParent()) node->removeFromParent();
}

void CRepPlayer::initCarLayoutNode() {
    if (!m_pParent) return;
    const auto& changes = m_repObj.m_vecChangeCarTime;
    for (size_t i = 0; i < changes.size(); ++i) {
        CarInfo_Config config = GameDataLoader::m_instance.getCarConfig(changes[i].strCarKey);
        // A downloaded replay may name a car this version lacks: no drawn car, times still count.
        if (config.strCarKey.empty()) continue;
        CarLayoutNode* node = CarLayoutNode::node(config.strLayoutPath);
        if (!node) continue;
        node->setPosition(0, 0);
        m_pParent->addChild(node, -8);
        node->setVisible(i == 0);
        m_vecBuiltNodes.emplace_back(node);
        m_mapCarNodes.emplace(changes[i].strCarKey, node);
    }
}

void CRepPlayer::setColor(const Color3B& colour) {
    if (!m_bLoaded || m_repObj.m_vecCarComponents.empty()) return;
    auto car = m_mapCarNodes.find(m_repObj.m_vecCarComponents.front().strCarKey);
    if (car == m_mapCarNodes.end()) return;
    for (const auto& part : car->second->m_mapParts)
        if (part.second) part.second->setColor(colour);
}

CarLayoutNode* CRepPlayer::getShownCarNode() const {
    const auto& changes = m_repObj.m_vecChangeCarTime;
    if (m_nShownCar >= changes.size()) return nullptr;
    auto it = m_mapCarNodes.find(changes[m_nShownCar].strCarKey);
    return it == m_mapCarNodes.end() ? nullptr : it->second;
}

// The angle between a and b (degrees), turned the shorter way by the fraction e.
static float interpolateAngle(float a, float b, float e) {
    const double toRad = 0.017453292;
    double ax = std::cos(a * toRad), ay = std::sin(a * toRad);
    double bx = std::cos(b * toRad), by = std::sin(b * toRad);
    double d = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    double c = std::cos(d * e), s = std::sin(d * e);
    return float(std::atan2(ax * s + ay * c, ax * c - ay * s) * 57.29578);
}

void CRepPlayer::updateRepFrame(float t) {
    if (!m_bLoaded) return;
    const auto& samples = m_repObj.m_vecRepPosSequence;
    int last = int(samples.size()) - 1;
    if (m_nCurIndex >= last) {
        // Standing on the last sample of a run that did not reach the finish: its record ends there.
        m_bRecordEnded = last >= 0 && m_repObj.m_fFinishTime < 0 && t > samples.back().fTime;
        return;
    }
    const CARGAME::REP_POS_SEQUENCE* a = &samples[size_t(m_nCurIndex)];
    const CARGAME::REP_POS_SEQUENCE* b = &samples[size_t(m_nCurIndex) + 1];
    while (t > b->fTime) {
        ++m_nCurIndex;
        if (m_nCurIndex >= last) break;
        a = &samples[size_t(m_nCurIndex)];
        b = &samples[size_t(m_nCurIndex) + 1];
    }

    const auto& changes = m_repObj.m_vecChangeCarTime;
    size_t shown = 0;
    for (size_t k = 1; k < changes.size(); ++k)
        if (t > changes[k].fTime) ++shown;
    if (shown != m_nShownCar) {
        m_nShownCar = shown;
        for (const auto& car : m_mapCarNodes) car.second->setVisible(car.first == changes[shown].strCarKey);
    }
    CarLayoutNode* car = getShownCarNode();

    // Samples of equal time (never written by the recorder) show the later one instead of dividing by 0.
    float e = b->fTime > a->fTime ? (t - a->fTime) / (b->fTime - a->fTime) : 1.0f;
    e = std::min(std::max(e, 0.0f), 1.0f);
    // Across a hole the ghost holds at the earlier sample until the later one's time: a straight glide
    // through the sky to the finish would show a run that never happened. The finish time still counts.
    m_bRecordEnded = b->fTime - a->fTime > kMaxInterpolatedGap && t < b->fTime;
    if (m_bRecordEnded) e = 0;
    // The chassis is placed even without a drawn car, so times and progress still hold.
    std::map<std::string, Node*> noParts;
    const std::map<std::string, Node*>& parts = car ? car->m_mapParts : noParts;
    auto place = [&](const std::string& name, Node* node) {
        auto pa = a->mapPosAngle.find(name);
        auto pb = b->mapPosAngle.find(name);
        if (pa == a->mapPosAngle.end() || pb == b->mapPosAngle.end()) return;  // left as it is
        Vec2 pos = pa->second.pos * (1 - e) + pb->second.pos * e;
        if (node) {
            node->setPosition(pos);
            node->setRotation(interpolateAngle(pa->second.fAngle, pb->second.fAngle, e));
            node->setOpacity(kGhostOpacity);
        }
        if (name == "carBody") {
            m_carPosition = pos;
            if (m_nCurIndex == 0) m_fStartX = pos.x / PTM_RATIO;
        }
    };
    for (const auto& part : parts) place(part.first, part.second);
    if (!parts.count("carBody")) place("carBody", nullptr);
}
