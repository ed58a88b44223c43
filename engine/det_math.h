#pragma once
// The game's own transcendental functions. Whatever reaches the play state (orbits, aims,
// rotated offsets) goes through these, so a run comes out the same with any C library: they are
// plain IEEE double arithmetic (add, multiply, divide, sqrt, fmod and ldexp, all exact or
// correctly rounded), accurate to about one unit in the last place.
namespace ringshot::engine::dmath {

double Sin(double x);
double Cos(double x);
// sin and cos of an angle in degrees, reduced exactly modulo 360 first (an angle that has
// turned for an hour loses nothing).
void SinCosDegrees(double degrees, double& s, double& c);
double Atan(double x);
double Atan2(double y, double x);
double Exp(double x);

}  // namespace ringshot::engine::dmath
