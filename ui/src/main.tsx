// The entry module: the launcher's log reports, styles, then the page's mount.
import './core/launcherLog';
import './style/index.css';
import { mount } from './mount';

void mount();
