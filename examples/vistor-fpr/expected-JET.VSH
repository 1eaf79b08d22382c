 VSMAIN                Plume Post-processor Program

 Input   file:         JET     .FPR
 Input   file:         JET     .BR1
 Contour file:         JET     .VSH

 Horizontal Contours at 0.500E-01 % and  1.50     m
 Distance   Lateral Displacement

   42.8    1.2
   62.7    2.6
   82.6    3.5
  102.4    4.3
  122.3    4.5
  142.3    4.7
  162.2    4.9
  182.1    5.2
  202.1    5.7
  222.0    6.4
  242.0    7.5
  262.0    9.0
  282.0   11.0
  302.0   13.6
  302.0   33.9
  702.0   32.2
  814.3    0.0
