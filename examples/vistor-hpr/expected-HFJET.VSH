 VSMAIN                Plume Post-processor Program

 Input   file:         HFJET   .HPR
 Contour file:         HFJET   .VSH

 Horizontal Contours at 0.100E-01 % and 0.000E+00 m
 Distance   Lateral Displacement

  402.1    1.7
  451.6    2.8
  501.3    2.0
  520.3    0.0
