#include "game/levelsvg/Autopilot.h"

#include <box2d/box2d.h>

#include <cmath>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "game/bodynode/HeroCar.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/RaceRules.h"

using namespace kengine;

namespace {

float wrapAngle(float a) {
    a = std::fmod(a, 2 * b2_pi);
    if (a > b2_pi) a -= 2 * b2_pi;
    if (a <= -b2_pi) a += 2 * b2_pi;
    return a;
}

}  // namespace

bool Autopilot::s_bEnabled = false;
bool Autopilot::s_bQuitWhenOver = false;

Autopilot* Autopilot::attachIfEnabled(GameNode* game) {
    return s_bEnabled && game ? create(game, s_bQuitWhenOver) : nullptr;
}

Autopilot* Autopilot::create(GameNode* game, bool quitWhenOver) {
    auto* a = new Autopilot();
    a->init();
    a->autorelease();
    a->m_pGame = game;
    a->m_bQuitWhenOver = quitWhenOver;
    if (game) game->addChild(a);
    return a;
}

void Autopilot::onEnter() {
    Node::onEnter();
    // Before the race scene's own update (priority 0), so the pedals count in the same frame.
    scheduleUpdateWithPriority(-1);
}

OperateState Autopilot::choosePedal(const View& v) {
    if (v.inAir) {
        // Aim for a level landing: nose down with the brake, nose up with the accelerator.
        if (v.angle > 0.35f || (v.angle > 0.1f && v.angularVelocity > 1.5f)) return kOperateBrake;
        if (v.angle < -0.45f || (v.angle < -0.1f && v.angularVelocity < -1.5f)) return kOperateAccelerate;
        return kOperateNone;
    }
    // On the wheels: a nose far up is a backward flip on its way; braking pitches it down.
    if (v.angle > 1.15f || (v.angle > 0.8f && v.angularVelocity > 0.8f)) return kOperateBrake;
    // Climbing steeply or pitching up fast: ease off until the front comes down.
    if (v.angle > 0.75f || (v.angle > 0.4f && v.angularVelocity > 1.2f)) return kOperateNone;
    return kOperateAccelerate;
}

void Autopilot::setPedal(OperateState pedal) {
    if (pedal == m_eHeld) return;
    if (m_eHeld != kOperateNone) m_pGame->releasePedal(m_eHeld);
    m_eHeld = pedal;
    if (pedal != kOperateNone) m_pGame->pressPedal(pedal);
}

void Autopilot::report(bool final) const {
    RaceCar* car = m_pGame->getHero();
    float distance = car ? car->getRacingDistance() : 0;
    if (!final) {
        auto* hero = dynamic_cast<HeroCar*>(car);
        float speed = hero && hero->getBody() ? hero->getBody()->GetLinearVelocity().Length() : 0;
        log("autopilot: %3d s %7.1f m %5.1f m/s zoom %.2f fuel %5.1f coins %d", int(m_pGame->getRaceTime()),
            static_cast<double>(distance), static_cast<double>(speed),
            static_cast<double>(m_pGame->getCameraScale()), static_cast<double>(car ? car->getGas() : 0),
            m_pGame->getCoinsCollected() + m_pGame->getCheckPointCoins());
        return;
    }
    log("autopilot: run over after %.1f s: %s, %.1f m, %d flips, %d air bonuses, %d coins",
        static_cast<double>(m_pGame->getRaceTime()),
        m_pGame->getGameOverReason().empty() ? (m_pGame->isReachEnd() ? "finished" : "fell off")
                                             : m_pGame->getGameOverReason().c_str(),
        static_cast<double>(distance), car ? car->getTotalFlips() : 0, car ? car->getTotalAirBonuses() : 0,
        RaceRules::getGameOverCoins(*m_pGame));  // counted as the game-over pop-up and the summary count
}

void Autopilot::update(float dt) {
    if (!m_pGame) return;
    m_fTime += dt;
    GameState state = m_pGame->getGameState();
    if (state == kGameStateOver || state == kGameStateUnused || m_pGame->isLeavingRace()) {
        if (m_fOverTime == 0 && m_bQuitWhenOver) report(true);
        m_fOverTime += dt;
        // A moment for the last frame to show, then the program ends.
        if (m_bQuitWhenOver && m_fOverTime > 0.5f) Director::getInstance()->end();
        return;
    }
    if (state == kGameStateReady) {
        if (m_fTime >= kSettleTime) setPedal(kOperateAccelerate);  // the first press starts the race
        return;
    }
    if (state != kGameStateRacing) return;
    // A line per second of race time when the driver runs the show.
    if (m_bQuitWhenOver && int(m_pGame->getRaceTime()) != m_nReportedSecond) {
        m_nReportedSecond = int(m_pGame->getRaceTime());
        report(false);
    }

    auto* car = dynamic_cast<HeroCar*>(m_pGame->getHero());
    b2Body* body = car ? car->getBody() : nullptr;
    if (!body) {
        setPedal(kOperateAccelerate);
        return;
    }
    View v;
    v.angle = wrapAngle(body->GetAngle());
    v.angularVelocity = body->GetAngularVelocity();
    v.speedX = body->GetLinearVelocity().x;
    v.inAir = car->allWheelsInAir();
    v.pedalling = m_eHeld == kOperateAccelerate;

    // Stuck against something with the accelerator held: back off for a moment, then try again.
    if (m_fBackOffTime > 0) {
        m_fBackOffTime -= dt;
        setPedal(kOperateBrake);
        return;
    }
    if (m_eHeld == kOperateAccelerate && !v.inAir && std::fabs(v.speedX) < 0.3f)
        m_fStuckTime += dt;
    else
        m_fStuckTime = 0;
    if (m_fStuckTime > 2.5f) {
        m_fStuckTime = 0;
        m_fBackOffTime = 0.8f;
        setPedal(kOperateBrake);
        return;
    }
    setPedal(choosePedal(v));
}
